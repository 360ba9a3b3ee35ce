#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framing/CPESPacket.h"
#include "demux/TSystemHeaderInfo.h"
#include "platform/RefPtr.h"

namespace qelps {

// One pack as the pack parser returns it; owned by the caller.
struct TPackRecord {
  int64_t packStart = 0;  // position of the pack start code 00 00 01 BA
  int64_t scr = 0;        // system clock reference, 27 MHz (MPEG-1 SCRs scaled by 300)
  std::optional<TSystemHeaderInfo> systemHeader;
  std::vector<RefPtr<CPESPacket>> packets;  // in input order

  void Clear() {
    packStart = 0;
    scr = 0;
    systemHeader.reset();
    packets.clear();
  }
};

}  // namespace qelps
