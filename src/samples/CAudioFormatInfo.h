/*
 * Holds the format of an audio stream as integers and an optional block of extra bytes, reached
 * through accessors that the property macros generate. One object serves both IAudioFormatInfo and
 * IMediaFormat, and FindInterface selects the one a query asks for.
 */
#pragma once

#include <optional>
#include <vector>

#include "platform/CComponent.h"
#include "qelps/Samples.h"
#include "samples/FormatProperties.h"

namespace qelps {

// Format description of an audio stream: a holder of the values set through its setters.
class CAudioFormatInfo final : public CComponent, public IAudioFormatInfo, public IMediaFormat {
 public:
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()

  // IMediaFormat
  HRESULT get_MediaType(int32_t* type) override { return AnswerValue(type, kMediaTypeAudio); }
  // Queries for IUnknown instead of building a second object, so values set later also show
  // through the pointer returned here.
  HRESULT CopySetting(IUnknown** out) override { return OuterQueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)); }

  // IAudioFormatInfo
  QELPS_INT_PROPERTY(FormatTag, formatTag_)
  QELPS_INT_PROPERTY(SamplesPerSec, samplesPerSec_)
  QELPS_INT_PROPERTY(BitRate, bitRate_)
  QELPS_INT_PROPERTY(Channels, channels_)
  QELPS_INT_PROPERTY(BitsPerSample, bitsPerSample_)
  QELPS_INT_PROPERTY(BlockAlign, blockAlign_)
  QELPS_INT_PROPERTY(ChannelMask, channelMask_)
  QELPS_BYTES_PROPERTY(ExtraData, extraData_)

  QELPS_IMPLEMENT_RESERVED_SLOT(7)
  QELPS_IMPLEMENT_RESERVED_SLOT(8)
  QELPS_IMPLEMENT_RESERVED_SLOT(9)
  QELPS_IMPLEMENT_RESERVED_SLOT(10)
  QELPS_IMPLEMENT_RESERVED_SLOT(11)
  QELPS_IMPLEMENT_RESERVED_SLOT(12)
  QELPS_IMPLEMENT_RESERVED_SLOT(25)

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    // The IDispatch entry names IAudioFormatInfo as its route because the class has two interface
    // bases, and a direct conversion could be ambiguous.
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CAudioFormatInfo, IAudioFormatInfo>(),
        InterfaceEntry<CAudioFormatInfo, IMediaFormat>(),
        InterfaceEntry<CAudioFormatInfo, IDispatch, IAudioFormatInfo>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  int32_t formatTag_ = 0;
  int32_t samplesPerSec_ = 0;
  int32_t bitRate_ = 0;
  int32_t channels_ = 0;
  int32_t bitsPerSample_ = 0;
  int32_t blockAlign_ = 0;
  int32_t channelMask_ = 0;
  // The optional keeps a block that was never set distinct from one set with zero bytes.
  std::optional<std::vector<uint8_t>> extraData_;
};

}  // namespace qelps
