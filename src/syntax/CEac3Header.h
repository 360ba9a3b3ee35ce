#pragma once
// The opening fields of an E-AC-3 sync frame (ATSC A/52 annex E, E.1.2.1), as far as a host
// needs them to name the format and step over its frames: the multiplexer takes AC-3 only.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TEac3Header {
  uint32_t strmtyp = 0;      // 2 bits
  uint32_t substreamid = 0;  // 3 bits
  uint32_t frmsiz = 0;       // 11 bits: frame size in 16-bit words minus one
  uint32_t fscod = 0;        // 2 bits: 0 48 kHz, 1 44.1 kHz, 2 32 kHz, 3 reduced rate (fscod2)
  uint32_t bsid = 0;         // 5 bits, read where AC-3 has it
};

class CEac3Header {
 public:
  static constexpr size_t kHeaderBytes = 6;
  // bsid values of E-AC-3; AC-3 uses 10 and below.
  static constexpr uint32_t kFirstBsid = 11;
  static constexpr uint32_t kLastBsid = 16;

  // True when p opens with the AC-3 sync word and a bsid of E-AC-3.
  static bool Read(const uint8_t* p, size_t n, TEac3Header& out);
  static int FrameBytes(const TEac3Header& h) { return int(h.frmsiz + 1) * 2; }
  // Hz; 0 for the reduced-rate form.
  static int SampleRate(const TEac3Header& h);
};

}  // namespace qelps
