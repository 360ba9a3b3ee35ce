#pragma once

#include <cstdint>

namespace qelps {

// Fields of a PES packet header as read by CPesHeader (ISO/IEC 13818-1 2.4.3.6, ISO/IEC
// 11172-1 2.4.3.3). Values outside the standard are kept as they stand.
struct TPESHeaderInfo {
  int32_t mpegVersion = 0;     // the form read: 1 or 2
  uint8_t streamId = 0;
  uint16_t packetLength = 0;   // PES_packet_length
  // Bytes after PES_packet_length up to the payload: 3 + PES_header_data_length in MPEG-2,
  // as measured in MPEG-1; never more than PES_packet_length.
  int32_t headerBytes = 0;
  uint8_t headerDataLength = 0;  // PES_header_data_length (MPEG-2)
  int32_t stuffingBytes = 0;     // leading stuffing bytes (MPEG-1)
  uint8_t scrambling = 0;      // PES_scrambling_control (MPEG-2)
  int32_t esRateFlag = 0;      // ES_rate_flag (MPEG-2)
  int32_t trickModeFlag = 0;   // DSM_trick_mode_flag
  int32_t copyInfoFlag = 0;    // additional_copy_info_flag
  int32_t crcFlag = 0;         // PES_CRC_flag
  int32_t extensionFlag = 0;   // PES_extension_flag
  // headerBytes in 8 bits (MPEG-2 PES_header_data_length + 3 in 8-bit arithmetic).
  uint8_t headerLength = 0;
  int32_t hasPts = 0;
  int64_t pts = 0;             // 90 kHz, 33 bits
  int32_t hasDts = 0;
  int64_t dts = 0;             // 90 kHz, 33 bits
  int32_t hasEscr = 0;
  int64_t escr = 0;            // 27 MHz: base x 300 + extension
  int32_t esRate = 0;
  uint8_t copyInfo = 0;        // additional_copy_info
  uint16_t previousCrc = 0;    // previous_PES_packet_CRC
  // The five flags of the PES extension.
  int32_t privateDataFlag = 0;
  int32_t packHeaderFlag = 0;
  int32_t counterFlag = 0;
  int32_t pstdFlag = 0;
  int32_t extension2Flag = 0;
  int32_t privateDataOffset = 0;  // offset of the 16 private data bytes from the packet start, else 0
  int32_t counter = 0;            // program_packet_sequence_counter
  int32_t mpegIdentifier = -1;    // MPEG1_MPEG2_identifier, -1 when absent
  int32_t stuffLength = 0;        // original_stuff_length
  int32_t pstdScale = 0;          // (P-)STD buffer scale in bytes: 128 or 1024; 0 when absent
  int32_t pstdSize = 0;           // P-STD_buffer_size / STD_buffer_size
  int32_t extensionLength = 0;    // PES_extension_field_length

  bool operator==(const TPESHeaderInfo&) const = default;
};

}  // namespace qelps
