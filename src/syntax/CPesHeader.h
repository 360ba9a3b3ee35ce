#pragma once
// The header of a PES packet in a program stream (ISO/IEC 13818-1 2.4.3.6) or a system
// stream (ISO/IEC 11172-1 2.4.3.3), read from the packet's start code on.

#include <cstdint>
#include <span>

#include "syntax/PackLayerSyntax.h"
#include "syntax/TPESHeaderInfo.h"

namespace qelps {

class CPesHeader {
 public:
  // Every header of either form ends within this many bytes of the start code, apart from
  // MPEG-1 stuffing beyond its limit (which is damage).
  static constexpr int32_t kMpeg2FixedBytes = 3;  // flag bytes and PES_header_data_length
  static constexpr int32_t kMaxMpeg1Stuffing = 16;
  static constexpr int32_t kMaxBytes = kPesFixedPrefix + kMpeg2FixedBytes + 0xFF;
  static constexpr int32_t kPrivateDataBytes = 16;

  // Streams whose packets carry no PES header after PES_packet_length (program stream map,
  // padding, private stream 2, ECM, EMM, DSM-CC, H.222.1 type E, program stream directory).
  static constexpr bool HasHeader(uint8_t id) noexcept {
    switch (id) {
      case kProgramStreamMapId:
      case kPaddingStreamId:
      case kPrivateStream2:
      case kEcmStreamId:
      case kEmmStreamId:
      case kDsmccStreamId:
      case kH2221TypeEStreamId:
      case kProgramStreamDirectoryId:
        return false;
      default:
        return true;
    }
  }

  // The start code prefix, stream_id and PES_packet_length at bytes[0]: false when fewer
  // than 6 bytes are there or the prefix is not 00 00 01.
  static bool ReadPrefix(std::span<const uint8_t> bytes, uint8_t& streamId, uint16_t& packetLength) noexcept;

  // Reads the header of the packet at bytes[0] (its start code) in form 2 or 1 into out
  // (which is reset first); form 0 tells the form by the header's first bits ('10' MPEG-2).
  // The bytes may stop anywhere inside the packet. NeedMore while the header runs past them;
  // Damaged when the prefix is not 00 00 01, the header runs past the packet, PTS_DTS_flags is
  // '01', the optional fields run past PES_header_data_length, a time stamp has a wrong prefix
  // or marker bit, or (MPEG-1) more than 16 stuffing bytes or unknown time stamp flags lead.
  // The fields are read all the same, up to the packet's end (bits past it read as zero), as
  // a tolerant reader needs them.
  static EHeaderRead Read(std::span<const uint8_t> bytes, int32_t form, TPESHeaderInfo& out) noexcept;

  // Read without its fast path for the common MPEG-2 headers: the same answer, field for field.
  static EHeaderRead ReadGeneral(std::span<const uint8_t> bytes, int32_t form, TPESHeaderInfo& out) noexcept;

  // Offset from the start code to the first payload byte.
  static int32_t PayloadOffset(const TPESHeaderInfo& h) noexcept { return kPesFixedPrefix + h.headerBytes; }

 private:
  // An MPEG-2 header whole in the bytes with no optional field but its time stamps (nearly
  // every packet of a DVD), read from whole bytes; false, deciding nothing, for any other.
  static bool ReadCommonMpeg2(std::span<const uint8_t> bytes, int32_t form, TPESHeaderInfo& h,
                              EHeaderRead& result) noexcept;
  static void ReadMpeg2Stamps(CSpanBitReader& bits, TPESHeaderInfo& h, bool& ok) noexcept;
  static bool ReadMpeg2(CSpanBitReader& bits, size_t packetEnd, TPESHeaderInfo& h) noexcept;
  static bool ReadMpeg1(CSpanBitReader& bits, std::span<const uint8_t> packet, size_t packetEnd,
                        TPESHeaderInfo& h) noexcept;
};

}  // namespace qelps
