#pragma once

// Byte layouts of the DVD navigation packets: PCI and DSI (the two private stream 2 packets of
// a NAV pack) and RDI (read only). Each layout is one table of fields in packet order; the
// demultiplexer reads packets with it and the DVD multiplexer writes them with it, so no other
// code holds an offset into these packets.
//
// Offsets count from the first byte of the packet's start code prefix (00 00 01 BF); the data
// after the sub-stream id begins at byte 7. Multi-byte fields are big-endian, bits counted from
// the most significant bit of a byte. A 90 kHz time (PTM) is the low 32 bits of a 90 kHz count.

#include <cstdint>
#include <span>

#include "qelps/NavData.h"
#include "syntax/NavPacketPositions.h"
#include "syntax/StreamIds.h"

namespace qelps::nav {

// The object (and so the property set) a field belongs to. Button fields repeat per button:
// their first index is the button number.
enum class ENavObject : uint8_t { Pci, Highlight, Button, Dsi, Rdi };

enum class ENavFieldKind : uint8_t {
  Number,      // an unsigned value of up to 32 bits
  Flag,        // a boolean property: nonzero bits read as true; true is written as 1
  Bytes,       // a run of whole bytes (bits is a multiple of 8), a byte-array property
  InfoStatus,  // RDI information status: 1 = aspect ratio info, 3 = aspect ratio and
               // film/camera info, 0 and 2 = neither (property: AspectRatioInfoExist)
};

// One field, or a run of equally spaced fields of one indexed property.
struct TNavField {
  uint16_t bitOffset;  // of entry (0, 0)
  uint16_t bits;       // width of one entry
  ENavObject object;
  DISPID property;     // dispatch id of the property on the object's interface
  ENavFieldKind kind = ENavFieldKind::Number;
  uint8_t count = 1;   // entries of the first index
  uint16_t stride = 0; // bits from one entry of the first index to the next in the packet
  uint8_t count2 = 1;  // entries of the second index
  uint16_t stride2 = 0;
  bool descending = false;  // the entry at bitOffset holds the highest first index

  // First bit of entry (i, j); both must be in range.
  constexpr uint32_t BitAt(int32_t i, int32_t j = 0) const noexcept {
    const int32_t slot = descending ? count - 1 - i : i;
    return uint32_t(bitOffset) + uint32_t(slot) * stride + uint32_t(j) * stride2;
  }
  constexpr bool InRange(int32_t i, int32_t j = 0) const noexcept {
    return uint32_t(i) < count && uint32_t(j) < count2;
  }
  // One past the last bit any entry occupies.
  constexpr uint32_t EndBit() const noexcept {
    return uint32_t(bitOffset) + uint32_t(count - 1) * stride + uint32_t(count2 - 1) * stride2 + bits;
  }
};

constexpr uint16_t Byte(uint32_t offset, uint32_t bit = 0) noexcept { return uint16_t(offset * 8 + bit); }

// ---------------------------------------------------------------------------------------------
// Packet frame, common to the three packets.
inline constexpr uint8_t kNavStartCode[] = {0x00, 0x00, 0x01, 0xBF};
inline constexpr int32_t kNavLengthOffset = 4;     // PES_packet_length, 16 bits
inline constexpr int32_t kNavSubStreamOffset = kNavPacketSubStreamOffset;  // sub-stream id, 1 byte
inline constexpr int32_t kNavDataOffset = 7;       // first byte a reader reads

inline constexpr uint8_t kPciSubStreamId = kPciSubId;
inline constexpr uint8_t kDsiSubStreamId = kDsiSubId;
inline constexpr uint8_t kRdiSubStreamId = kRdiSubId;

inline constexpr int32_t kPciPacketSize = 986;   // PES_packet_length 980
inline constexpr int32_t kDsiPacketSize = 1024;  // PES_packet_length 1018

// The NAV pack: pack header, system header, PCI packet, DSI packet.
inline constexpr int32_t kNavPackSize = 2048;
inline constexpr int32_t kNavPackPciOffset = 38;
inline constexpr int32_t kNavPackDsiOffset = 1024;

// Search offsets: sector distance in the low 30 bits, flags in bits 31 and 30.
inline constexpr uint32_t kSearchOffsetNone = 0x3FFFFFFF;
inline constexpr uint32_t kSearchOffsetMask = 0x3FFFFFFF;
inline constexpr uint32_t kSearchFlagVideo = 0x80000000;     // bit 31
inline constexpr uint32_t kSearchFlagNotNext = 0x40000000;   // bit 30
// Audio synchronisation offset: distance in the low 15 bits, direction in bit 15.
inline constexpr uint16_t kAudioSyncMask = 0x7FFF;
inline constexpr uint16_t kAudioSyncBackward = 0x8000;
// Subpicture synchronisation offset: distance in the low 31 bits, flag in bit 31.
inline constexpr uint32_t kSubpictureSyncNone = 0x7FFFFFFF;
inline constexpr uint32_t kSubpictureSyncBackward = 0x80000000;

// Search time step k (0 to 18) in 90 kHz ticks: 0.5 s steps up to 7.5 s, then 10, 30, 60, 120 s.
constexpr int64_t SearchStepTicks(int32_t k) noexcept {
  constexpr int64_t kLong[] = {900000, 2700000, 5400000, 10800000};
  return k < 15 ? int64_t(k + 1) * 45000 : kLong[k - 15];
}

// ---------------------------------------------------------------------------------------------
// PCI packet (986 bytes); its highlight information (bytes 103 to 796) and 36 buttons.
namespace pci {
using enum ENavObject;
using K = ENavFieldKind;
namespace d = pci_dispid;
namespace h = highlight_dispid;
namespace b = button_dispid;

inline constexpr TNavField LBA{Byte(7), 32, Pci, d::LBA};
inline constexpr TNavField APSFlags{Byte(11), 16, Pci, d::APSFlags};
// bytes 13-14 reserved
inline constexpr TNavField UserOperationsFlags{Byte(15), 32, Pci, d::UserOperationsFlags};
inline constexpr TNavField VOBUStartPTS{Byte(19), 32, Pci, d::VOBUStartPTS};
inline constexpr TNavField VOBUEndPTS{Byte(23), 32, Pci, d::VOBUEndPTS};
inline constexpr TNavField VOBUEndSeqPTS{Byte(27), 32, Pci, d::VOBUEndSeqPTS};
inline constexpr TNavField CellTime{Byte(31), 32, Pci, d::CellTime};
// bytes 35-66: ISRC, not read
inline constexpr TNavField NonSeamlessAngleRelativeOffset{Byte(67), 32, Pci, d::GetNonSeamlessAngleRelativeOffset,
                                                          K::Number, kNavAngles, 32};

inline constexpr TNavField HighlightStatus{Byte(103), 16, Highlight, h::HighlightStatus};
inline constexpr TNavField HighlightStartPTS{Byte(105), 32, Highlight, h::HighlightStartPTS};
inline constexpr TNavField HighlightEndPTS{Byte(109), 32, Highlight, h::HighlightEndPTS};
inline constexpr TNavField ButtonSelectionEndPTS{Byte(113), 32, Highlight, h::ButtonSelectionEndPTS};
inline constexpr TNavField ButtonsGroupCount{Byte(117, 2), 2, Highlight, h::ButtonsGroupCount};
// Three 3-bit display types, each behind one zero bit: 117 bits 5-7, 118 bits 1-3 and 5-7.
inline constexpr TNavField ButtonGroupType{Byte(117, 5), 3, Highlight, h::ButtonGroupTypeGetAt, K::Number,
                                           kNavButtonGroups, 4};
inline constexpr TNavField StartButtonNumber{Byte(119), 8, Highlight, h::StartButtonNumber};
inline constexpr TNavField ButtonsCount{Byte(120), 8, Highlight, h::ButtonsCount};
inline constexpr TNavField NumSelectedButtonsCount{Byte(121), 8, Highlight, h::NumSelectedButtonsCount};
// byte 122 reserved
inline constexpr TNavField ForceSelectButtonNumber{Byte(123), 8, Highlight, h::ForceSelectButtonNumber};
inline constexpr TNavField ForceActionButtonNumber{Byte(124), 8, Highlight, h::ForceActionButtonNumber};
// Three 8-byte color tables (first index BTNGroup) of four 16-bit words, each word four 4-bit
// values (second index Type, 0 in the most significant nibble).
inline constexpr uint16_t kColorTableBits = 64;
inline constexpr TNavField SelectionColor{Byte(125), 4, Highlight, h::GetSelectionColor, K::Number,
                                          kNavColorTables, kColorTableBits, kNavColorValues, 4};
inline constexpr TNavField SelectionContr{Byte(127), 4, Highlight, h::GetSelectionContr, K::Number,
                                          kNavColorTables, kColorTableBits, kNavColorValues, 4};
inline constexpr TNavField ActionColor{Byte(129), 4, Highlight, h::GetActionColor, K::Number,
                                       kNavColorTables, kColorTableBits, kNavColorValues, 4};
inline constexpr TNavField ActionContr{Byte(131), 4, Highlight, h::GetActionContr, K::Number,
                                       kNavColorTables, kColorTableBits, kNavColorValues, 4};

// Button entries: 18 bytes each from byte 149; first index = button number.
inline constexpr uint16_t kButtonBits = 18 * 8;
constexpr TNavField ButtonField(uint16_t bit, uint16_t bits, DISPID property, K kind = K::Number) noexcept {
  return {uint16_t(Byte(149) + bit), bits, Button, property, kind, kNavButtons, kButtonBits};
}
inline constexpr TNavField ButtonColorTable = ButtonField(0, 2, b::ColorTable);
inline constexpr TNavField ButtonStartX = ButtonField(2, 10, b::StartX);
// 2 zero bits
inline constexpr TNavField ButtonEndX = ButtonField(14, 10, b::EndX);
inline constexpr TNavField ButtonAutoAction = ButtonField(24, 2, b::AutoAction, K::Flag);
inline constexpr TNavField ButtonStartY = ButtonField(26, 10, b::StartY);
// 2 zero bits
inline constexpr TNavField ButtonEndY = ButtonField(38, 10, b::EndY);
// each neighbour behind 2 zero bits
inline constexpr TNavField ButtonUp = ButtonField(50, 6, b::Up);
inline constexpr TNavField ButtonDown = ButtonField(58, 6, b::Down);
inline constexpr TNavField ButtonLeft = ButtonField(66, 6, b::Left);
inline constexpr TNavField ButtonRight = ButtonField(74, 6, b::Right);
inline constexpr TNavField ButtonVMCommand = ButtonField(80, kNavCommandSize * 8, b::VMCommand, K::Bytes);
// bytes 797-985: recording information, not read

inline constexpr TNavField kLayout[] = {
    LBA, APSFlags, UserOperationsFlags, VOBUStartPTS, VOBUEndPTS, VOBUEndSeqPTS, CellTime,
    NonSeamlessAngleRelativeOffset,
    HighlightStatus, HighlightStartPTS, HighlightEndPTS, ButtonSelectionEndPTS, ButtonsGroupCount,
    ButtonGroupType, StartButtonNumber, ButtonsCount, NumSelectedButtonsCount, ForceSelectButtonNumber,
    ForceActionButtonNumber, SelectionColor, SelectionContr, ActionColor, ActionContr,
    ButtonColorTable, ButtonStartX, ButtonEndX, ButtonAutoAction, ButtonStartY, ButtonEndY, ButtonUp,
    ButtonDown, ButtonLeft, ButtonRight, ButtonVMCommand,
};
// The highlight information, which the DVD multiplexer repeats from one VOBU to the next.
inline constexpr uint32_t kHighlightOffset = 103;
inline constexpr uint32_t kHighlightSize = 694;
}  // namespace pci

// ---------------------------------------------------------------------------------------------
// DSI packet (1024 bytes).
namespace dsi {
using enum ENavObject;
using K = ENavFieldKind;
namespace d = dsi_dispid;

inline constexpr TNavField SCR{Byte(7), 32, Dsi, d::SCR};
inline constexpr TNavField LBA{Byte(11), 32, Dsi, d::LBA};
inline constexpr TNavField VOBUSize{Byte(15), 32, Dsi, d::VOBUSize};
inline constexpr TNavField Ref1EndBlock{Byte(19), 32, Dsi, d::Ref1EndBlock};
inline constexpr TNavField Ref2EndBlock{Byte(23), 32, Dsi, d::Ref2EndBlock};
inline constexpr TNavField Ref3EndBlock{Byte(27), 32, Dsi, d::Ref3EndBlock};
inline constexpr TNavField VOBNumber{Byte(kDsiVobNumberOffset), kDsiVobNumberBits, Dsi, d::VOBNumber};
// byte 33 reserved
inline constexpr TNavField CELLNumber{Byte(kDsiCellNumberOffset), kDsiCellNumberBits, Dsi, d::CELLNumber};
inline constexpr TNavField CellTime{Byte(35), 32, Dsi, d::CellTime};
inline constexpr TNavField InterleavedUnitFlag{Byte(39), 16, Dsi, d::InterleavedUnitFlag};
inline constexpr TNavField ILVUSize{Byte(41), 32, Dsi, d::ILVUSize};
inline constexpr TNavField ILVUNextOffset{Byte(45), 32, Dsi, d::ILVUNextOffset};
inline constexpr TNavField ILVUNextSize{Byte(49), 16, Dsi, d::ILVUNextSize};
inline constexpr TNavField VOBStartPTS{Byte(51), 32, Dsi, d::VOBStartPTS};
inline constexpr TNavField VOBEndPTS{Byte(55), 32, Dsi, d::VOBEndPTS};
// Audio gap entries of 16 bytes per stream.
inline constexpr uint16_t kAudioGapBits = 16 * 8;
inline constexpr TNavField AudioGap1PTS{Byte(59), 32, Dsi, d::AudioGap1PTS, K::Number, kNavAudioStreams, kAudioGapBits};
inline constexpr TNavField AudioGap2PTS{Byte(63), 32, Dsi, d::AudioGap2PTS, K::Number, kNavAudioStreams, kAudioGapBits};
inline constexpr TNavField AudioGap1Duration{Byte(67), 32, Dsi, d::AudioGap1Duration, K::Number, kNavAudioStreams,
                                             kAudioGapBits};
inline constexpr TNavField AudioGap2Duration{Byte(71), 32, Dsi, d::AudioGap2Duration, K::Number, kNavAudioStreams,
                                             kAudioGapBits};
// Angle entries of 6 bytes.
inline constexpr uint16_t kAngleBits = 6 * 8;
inline constexpr TNavField AngleILVUOffset{Byte(187), 32, Dsi, d::AngleILVUOffset, K::Number, kNavAngles, kAngleBits};
inline constexpr TNavField AngleILVUSize{Byte(191), 16, Dsi, d::AngleILVUSize, K::Number, kNavAngles, kAngleBits};
inline constexpr TNavField NextVOBUVideoOffset{Byte(241), 32, Dsi, d::NextVOBUVideoOffset};
// Forward offsets farthest first: the field at byte 245 holds time step 18.
inline constexpr TNavField NextVOBUOffset{Byte(245), 32, Dsi, d::NextVOBUOffset, K::Number, kNavSearchSteps, 32,
                                          1, 0, true};
inline constexpr TNavField NextVOBUPossibleVideo{Byte(321), 32, Dsi, d::NextVOBUPossibleVideo};
inline constexpr TNavField PrevVOBUPossibleVideo{Byte(325), 32, Dsi, d::PrevVOBUPossibleVideo};
// Backward offsets nearest first.
inline constexpr TNavField PrevVOBUOffset{Byte(329), 32, Dsi, d::PrevVOBUOffset, K::Number, kNavSearchSteps, 32};
inline constexpr TNavField PrevVOBUVideoOffset{Byte(405), 32, Dsi, d::PrevVOBUVideoOffset};
inline constexpr TNavField VOBUAudioOffset{Byte(409), 16, Dsi, d::VOBUAudioOffset, K::Number, kNavAudioStreams, 16};
inline constexpr TNavField VOBUSPOffset{Byte(425), 32, Dsi, d::VOBUSPOffset, K::Number, kNavSubpictureStreams, 32};
// bytes 553-1023 reserved

inline constexpr TNavField kLayout[] = {
    SCR, LBA, VOBUSize, Ref1EndBlock, Ref2EndBlock, Ref3EndBlock, VOBNumber, CELLNumber, CellTime,
    InterleavedUnitFlag, ILVUSize, ILVUNextOffset, ILVUNextSize, VOBStartPTS, VOBEndPTS,
    AudioGap1PTS, AudioGap2PTS, AudioGap1Duration, AudioGap2Duration, AngleILVUOffset, AngleILVUSize,
    NextVOBUVideoOffset, NextVOBUOffset, NextVOBUPossibleVideo, PrevVOBUPossibleVideo, PrevVOBUOffset,
    PrevVOBUVideoOffset, VOBUAudioOffset, VOBUSPOffset,
};
}  // namespace dsi

// ---------------------------------------------------------------------------------------------
// RDI packet (read only; up to byte 2001).
namespace rdi {
using enum ENavObject;
using K = ENavFieldKind;
namespace d = rdi_dispid;

// bytes 7-8 skipped
inline constexpr TNavField VOBUStartPTS{Byte(9), 32, Rdi, d::VOBUStartPTS};
inline constexpr TNavField VOBUStartPTSExt{Byte(13), 16, Rdi, d::VOBUStartPTSExt};
// bytes 15-17 skipped; recording time in 40 bits from byte 18
inline constexpr TNavField RecordTimeYear{Byte(18), 14, Rdi, d::RecordTimeYear};
inline constexpr TNavField RecordTimeMonth{Byte(18, 14), 4, Rdi, d::RecordTimeMonth};
inline constexpr TNavField RecordTimeDay{Byte(18, 18), 5, Rdi, d::RecordTimeDay};
inline constexpr TNavField RecordTimeHour{Byte(18, 23), 5, Rdi, d::RecordTimeHour};
inline constexpr TNavField RecordTimeMinute{Byte(18, 28), 6, Rdi, d::RecordTimeMinute};
inline constexpr TNavField RecordTimeSecond{Byte(18, 34), 6, Rdi, d::RecordTimeSecond};
// bytes 23-27 skipped
inline constexpr TNavField InformationStatus{Byte(28), 2, Rdi, d::AspectRatioInfoExist, K::InfoStatus};
// 2 bits skipped
inline constexpr TNavField CGMSInfoExist{Byte(28, 4), 1, Rdi, d::CGMSInfoExist, K::Flag};
inline constexpr TNavField APSInfoExist{Byte(28, 5), 1, Rdi, d::APSInfoExist, K::Flag};
inline constexpr TNavField SourceInfoExist{Byte(28, 6), 1, Rdi, d::SourceInfoExist, K::Flag};
// 1 bit skipped
inline constexpr TNavField AspectRatioMode{Byte(29), 4, Rdi, d::AspectRatioMode};
inline constexpr TNavField SubTitleMode{Byte(29, 4), 2, Rdi, d::SubTitleMode};
// 1 bit skipped
inline constexpr TNavField FilmCameraMode{Byte(29, 7), 1, Rdi, d::FilmCameraMode};
inline constexpr TNavField CGMSMode{Byte(30), 2, Rdi, d::CGMSMode};
inline constexpr TNavField APSTBMode{Byte(30, 2), 2, Rdi, d::APSTBMode};
inline constexpr TNavField SourceMode{Byte(30, 4), 1, Rdi, d::SourceMode};
inline constexpr TNavField EPNMode{Byte(30, 5), 1, Rdi, d::EPNMode};
// 2 bits and bytes 31-33 skipped
inline constexpr int32_t kManufactureIDSize = 32;
inline constexpr int32_t kManufactureDataSize = 1936;
inline constexpr TNavField ManufactureID{Byte(34), kManufactureIDSize * 8, Rdi, d::ManufactureID, K::Bytes};
inline constexpr TNavField ManufactureData{Byte(66), kManufactureDataSize * 8, Rdi, d::ManufactureData, K::Bytes};

inline constexpr TNavField kLayout[] = {
    VOBUStartPTS, VOBUStartPTSExt, RecordTimeYear, RecordTimeMonth, RecordTimeDay, RecordTimeHour,
    RecordTimeMinute, RecordTimeSecond, InformationStatus, CGMSInfoExist, APSInfoExist, SourceInfoExist,
    AspectRatioMode, SubTitleMode, FilmCameraMode, CGMSMode, APSTBMode, SourceMode, EPNMode,
    ManufactureID, ManufactureData,
};
// Information status values.
inline constexpr uint32_t kInfoAspectRatio = 1;
inline constexpr uint32_t kInfoAspectRatioAndFilmCamera = 3;
}  // namespace rdi

// ---------------------------------------------------------------------------------------------
// Field access on packet bytes.

// One past the last byte any field of the layout occupies: a packet shorter than this cannot
// be read with the layout.
uint32_t LayoutEnd(std::span<const TNavField> layout) noexcept;

// Value of entry (i, j) of a Number or Flag field (zero-extended). 0 when the entry lies
// outside the packet or the indices are out of range.
uint32_t ReadField(std::span<const uint8_t> packet, const TNavField& field, int32_t i = 0, int32_t j = 0) noexcept;
// Writes the low `bits` bits of value into entry (i, j), leaving the neighbouring bits. False
// (nothing written) when the entry lies outside the packet or the indices are out of range.
bool WriteField(std::span<uint8_t> packet, const TNavField& field, uint32_t value, int32_t i = 0,
                int32_t j = 0) noexcept;
// The bytes of entry i of a Bytes field (empty when outside the packet or out of range).
std::span<const uint8_t> FieldBytes(std::span<const uint8_t> packet, const TNavField& field, int32_t i = 0) noexcept;
// Copies up to the field's size from `bytes` into entry i; the rest of the entry is zero
// filled. False when the entry lies outside the packet or i is out of range.
bool WriteFieldBytes(std::span<uint8_t> packet, const TNavField& field, std::span<const uint8_t> bytes,
                     int32_t i = 0) noexcept;

// Where a layout's values come from or go to, entry by entry.
class INavFieldAccess {
 public:
  virtual void Put(const TNavField& field, int32_t i, int32_t j, uint32_t value) = 0;
  virtual void PutBytes(const TNavField& field, int32_t i, std::span<const uint8_t> bytes) = 0;
  // The value to write; false leaves the entry's bits as they are.
  virtual bool Get(const TNavField& field, int32_t i, int32_t j, uint32_t& value) = 0;
  // The bytes to write (shorter runs are zero filled); false leaves the entry as it is.
  virtual bool GetBytes(const TNavField& field, int32_t i, std::span<uint8_t> out, uint32_t& count) = 0;

 protected:
  ~INavFieldAccess() = default;
};

// Reads every entry of every field of the layout, in packet order, into `sink`. False, with
// nothing read, when the packet is shorter than the layout.
bool ReadLayout(std::span<const uint8_t> packet, std::span<const TNavField> layout, INavFieldAccess& sink);
// Writes every entry of the layout from `source`. False, with nothing written, when the packet
// is shorter than the layout.
bool WriteLayout(std::span<uint8_t> packet, std::span<const TNavField> layout, INavFieldAccess& source);

// A new PCI or DSI packet: start code, PES_packet_length and sub-stream id, every other byte
// zero, and (DSI) every forward and backward search offset kSearchOffsetNone. False when the
// span is shorter than the packet.
bool InitPciPacket(std::span<uint8_t> packet) noexcept;
bool InitDsiPacket(std::span<uint8_t> packet) noexcept;

// ---------------------------------------------------------------------------------------------
// Cell elapsed time (PCI CellTime, DSI CellTime): hours, minutes and seconds as two BCD digits
// each, then the frame-rate flag in bits 7-6 (11 = 30 frames per second, 01 = 25) and the frame
// number in BCD in bits 5-0. As a 32-bit property the hours byte is the most significant.
struct TCellTime {
  uint8_t hours = 0;    // 0-99
  uint8_t minutes = 0;  // 0-59
  uint8_t seconds = 0;  // 0-59
  uint8_t frames = 0;   // 0-39 (two BCD digits in 6 bits)
  uint8_t rate = 25;    // 25 or 30 (any other rate flag decodes as 0)
};
inline constexpr uint8_t kCellTimeRate30 = 0xC0;
inline constexpr uint8_t kCellTimeRate25 = 0x40;
inline constexpr uint8_t kCellTimeRateMask = 0xC0;

uint32_t EncodeCellTime(const TCellTime& time) noexcept;
TCellTime DecodeCellTime(uint32_t value) noexcept;
// Elapsed time of n frames at `framesPerSecond`, counted in whole frames of the DVD rate:
// 23.976, 24, 29.97 and 30 frames per second count at 30, 25 (and 0) at 25, others at their
// integer part (+1 for 23 and 29).
uint32_t CellTimeOfFrames(uint64_t frames, double framesPerSecond) noexcept;
// Seconds the elapsed time stands for (frames as a fraction of a second at the flagged rate).
double CellTimeSeconds(uint32_t value) noexcept;

}  // namespace qelps::nav
