#pragma once
// An independent program stream checker: replays the packs of an MPEG-1 system stream or an
// MPEG-2 program stream through the system target decoder buffer model of ISO/IEC 11172-1
// 2.4.2 and ISO/IEC 13818-1 2.5.2. Bytes enter at the mux rate from the moment given by each
// pack's SCR; the PES packet data bytes of a stream (without private stream 1 sub-stream
// headers) enter its buffer, whose size is the last P-STD_buffer_size signalled; each access
// unit leaves the buffer whole at its decoding time (DTS, else PTS; access units without a
// stamp are timed from their neighbours). Written from the standards, sharing nothing with
// the multiplexer.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qelps::test {

struct TPstdStream {
  int64_t bufferBytes = 0;  // last signalled P-STD buffer size
  int64_t maxFullness = 0;  // largest fullness met
  int units = 0;            // access units found
  int stampedUnits = 0;
  int overflows = 0;        // moments at which the fullness exceeded the buffer
  int lateUnits = 0;        // access units not wholly arrived by their decoding time
  int orderErrors = 0;      // a decoding time after the unit's PTS, or before the previous unit's
  int64_t firstTime = -1;   // decoding time of the first unit, 90 kHz
  int64_t lastTime = -1;    // decoding time of the last unit, 90 kHz
  std::vector<int64_t> pts; // presentation stamp of every unit in stream order, -1 = none
};

struct TPstdReport {
  std::string error;  // a syntax fault that stopped the walk
  int packs = 0;
  int overlaps = 0;     // a pack begins to arrive before the previous one has arrived
  int boundErrors = 0;  // a P-STD field beyond the system header's bound, or audio not in 128-byte units
  int muxRate = 0;      // of the first pack, units of 50 bytes/s
  // Key: stream_id << 8 | sub-stream id (private stream 1), else stream_id << 8.
  std::map<uint16_t, TPstdStream> streams;
  std::vector<std::string> faults;  // the first few faults, described

  int Overflows() const;
  int LateUnits() const;
  int OrderErrors() const;
  bool Clean() const {
    return error.empty() && overlaps == 0 && boundErrors == 0 && Overflows() == 0 && LateUnits() == 0 &&
           OrderErrors() == 0;
  }
  std::string Summary() const;
};

TPstdReport CheckPstd(const std::vector<uint8_t>& stream);

}  // namespace qelps::test
