#pragma once

#include <cstdint>
#include <vector>

namespace qelps {

// One stream entry of a system header.
struct TSystemHeaderStream {
  uint8_t stream_id = 0;
  uint8_t bufferBoundScale = 0;   // P-STD_buffer_bound_scale
  uint16_t bufferSizeBound = 0;   // P-STD_buffer_size_bound
};

// Fields of a system header (ISO/IEC 13818-1 2.5.3.5, ISO/IEC 11172-1 2.4.3.2), as read.
struct TSystemHeaderInfo {
  uint16_t header_length = 0;
  int32_t rate_bound = 0;
  uint8_t audio_bound = 0;
  uint8_t fixed_flag = 0;
  uint8_t CSPS_flag = 0;
  uint8_t system_audio_lock_flag = 0;
  uint8_t system_video_lock_flag = 0;
  uint8_t video_bound = 0;
  uint8_t packet_rate_restriction_flag = 0;  // MPEG-2 only
  std::vector<TSystemHeaderStream> streams;  // in input order
};

}  // namespace qelps
