/*
 * Holds the description of a video stream as independent values, each read and written by a
 * get/put pair that the property macros expand into. A put does not compare its value with the
 * other fields, and no field is derived from another, so the puts may come in any order. Numbers
 * and flags are stored directly, while byte arrays go through PutByteArray and GetByteArray, which
 * copy in both directions. FindInterface lets a caller move between the video interface and the
 * general media format interface of the same object.
 */
#pragma once

#include <optional>
#include <vector>

#include "platform/CComponent.h"
#include "qelps/Samples.h"
#include "samples/FormatProperties.h"

namespace qelps {

// Format description of a video stream: a holder of the values set through its setters.
class CVideoFormatInfo final : public CComponent, public IVideoFormatInfo, public IMediaFormat {
 public:
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()

  // IMediaFormat
  HRESULT get_MediaType(int32_t* type) override { return AnswerValue(type, kMediaTypeVideo); }
  // No second CVideoFormatInfo is made and no values are duplicated here: out receives what
  // OuterQueryInterface answers for IID_IUnknown, so do not count on a snapshot of the settings.
  HRESULT CopySetting(IUnknown** out) override { return OuterQueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)); }

  // IVideoFormatInfo
  QELPS_INT_PROPERTY(FourCC, fourcc_)
  QELPS_INT_PROPERTY(BitRate, bitRate_)
  QELPS_DOUBLE_PROPERTY(FrameRate, frameRate_)
  QELPS_INT_PROPERTY(Width, width_)
  QELPS_INT_PROPERTY(Height, height_)
  QELPS_INT_PROPERTY(Chroma, chroma_)
  QELPS_INT_PROPERTY(AspectX, aspectX_)
  QELPS_INT_PROPERTY(AspectY, aspectY_)
  QELPS_INT_PROPERTY(SubType, subType_)
  QELPS_INT_PROPERTY(Version, version_)
  QELPS_BOOL_PROPERTY(ConstantRate, constantRate_)
  QELPS_INT_PROPERTY(Profile, profile_)
  QELPS_INT_PROPERTY(Level, level_)
  QELPS_BOOL_PROPERTY(LowDelay, lowDelay_)
  QELPS_BOOL_PROPERTY(Interlaced, interlaced_)
  QELPS_INT_PROPERTY(DisplayWidth, displayWidth_)
  QELPS_INT_PROPERTY(DisplayHeight, displayHeight_)
  QELPS_INT_PROPERTY(VbvBufferSize, vbvBufferSize_)
  QELPS_INT_PROPERTY(ColourDescription, colourDescription_)
  QELPS_INT_PROPERTY(ColourPrimaries, colourPrimaries_)
  QELPS_INT_PROPERTY(TransferCharacteristics, transferCharacteristics_)
  QELPS_INT_PROPERTY(MatrixCoefficients, matrixCoefficients_)
  QELPS_BYTES_PROPERTY(IntraMatrix, intraMatrix_)
  QELPS_BYTES_PROPERTY(NonIntraMatrix, nonIntraMatrix_)
  QELPS_BYTES_PROPERTY(SequenceHeader, sequenceHeader_)

  QELPS_IMPLEMENT_RESERVED_SLOT(7)
  QELPS_IMPLEMENT_RESERVED_SLOT(8)
  QELPS_IMPLEMENT_RESERVED_SLOT(9)
  QELPS_IMPLEMENT_RESERVED_SLOT(10)
  QELPS_IMPLEMENT_RESERVED_SLOT(11)
  QELPS_IMPLEMENT_RESERVED_SLOT(12)
  QELPS_IMPLEMENT_RESERVED_SLOT(29)
  QELPS_IMPLEMENT_RESERVED_SLOT(34)
  QELPS_IMPLEMENT_RESERVED_SLOT(35)
  QELPS_IMPLEMENT_RESERVED_SLOT(36)
  QELPS_IMPLEMENT_RESERVED_SLOT(37)
  QELPS_IMPLEMENT_RESERVED_SLOT(38)
  QELPS_IMPLEMENT_RESERVED_SLOT(39)
  QELPS_IMPLEMENT_RESERVED_SLOT(42)
  QELPS_IMPLEMENT_RESERVED_SLOT(43)
  QELPS_IMPLEMENT_RESERVED_SLOT(50)
  QELPS_IMPLEMENT_RESERVED_SLOT(51)
  QELPS_IMPLEMENT_RESERVED_SLOT(52)
  QELPS_IMPLEMENT_RESERVED_SLOT(53)
  QELPS_IMPLEMENT_RESERVED_SLOT(56)
  QELPS_IMPLEMENT_RESERVED_SLOT(57)
  QELPS_IMPLEMENT_RESERVED_SLOT(58)
  QELPS_IMPLEMENT_RESERVED_SLOT(59)
  QELPS_IMPLEMENT_RESERVED_SLOT(60)
  QELPS_IMPLEMENT_RESERVED_SLOT(61)
  QELPS_IMPLEMENT_RESERVED_SLOT(62)
  QELPS_IMPLEMENT_RESERVED_SLOT(63)
  QELPS_IMPLEMENT_RESERVED_SLOT(64)
  QELPS_IMPLEMENT_RESERVED_SLOT(65)
  QELPS_IMPLEMENT_RESERVED_SLOT(66)
  QELPS_IMPLEMENT_RESERVED_SLOT(67)
  QELPS_IMPLEMENT_RESERVED_SLOT(68)
  QELPS_IMPLEMENT_RESERVED_SLOT(69)
  QELPS_IMPLEMENT_RESERVED_SLOT(70)
  QELPS_IMPLEMENT_RESERVED_SLOT(71)
  QELPS_IMPLEMENT_RESERVED_SLOT(72)
  QELPS_IMPLEMENT_RESERVED_SLOT(73)
  QELPS_IMPLEMENT_RESERVED_SLOT(74)
  QELPS_IMPLEMENT_RESERVED_SLOT(75)
  QELPS_IMPLEMENT_RESERVED_SLOT(76)
  QELPS_IMPLEMENT_RESERVED_SLOT(77)
  QELPS_IMPLEMENT_RESERVED_SLOT(78)
  QELPS_IMPLEMENT_RESERVED_SLOT(79)
  QELPS_IMPLEMENT_RESERVED_SLOT(80)
  QELPS_IMPLEMENT_RESERVED_SLOT(81)

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    // The IDispatch entry names IVideoFormatInfo as its route, because the class has two interface
    // bases and a cast to an IDispatch reachable through both would be ambiguous.
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CVideoFormatInfo, IVideoFormatInfo>(),
        InterfaceEntry<CVideoFormatInfo, IMediaFormat>(),
        InterfaceEntry<CVideoFormatInfo, IDispatch, IVideoFormatInfo>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  // A number that was never put reads as 0, just like one that was put as 0; only the byte arrays
  // below can tell the two cases apart.
  int32_t fourcc_ = 0;
  int32_t bitRate_ = 0;
  double frameRate_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t chroma_ = 0;
  int32_t aspectX_ = 0;
  int32_t aspectY_ = 0;
  int32_t subType_ = 0;
  int32_t version_ = 0;
  bool constantRate_ = false;
  int32_t profile_ = 0;
  int32_t level_ = 0;
  bool lowDelay_ = false;
  bool interlaced_ = false;
  // Independent of width_ and height_: putting one size leaves the other unchanged.
  int32_t displayWidth_ = 0;
  int32_t displayHeight_ = 0;
  int32_t vbvBufferSize_ = 0;
  // An integer, not a flag, so a put of 5 is answered as 5. The three codes below are kept
  // whatever this holds.
  int32_t colourDescription_ = 0;
  int32_t colourPrimaries_ = 0;
  int32_t transferCharacteristics_ = 0;
  int32_t matrixCoefficients_ = 0;
  // An empty optional means that no array is held. An array of zero elements still counts as a
  // value, for which get builds an array instead of answering null.
  std::optional<std::vector<uint8_t>> intraMatrix_;
  std::optional<std::vector<uint8_t>> nonIntraMatrix_;
  // Kept as raw bytes and not parsed, so putting a header does not update the size, rate or other
  // fields.
  std::optional<std::vector<uint8_t>> sequenceHeader_;
};

}  // namespace qelps
