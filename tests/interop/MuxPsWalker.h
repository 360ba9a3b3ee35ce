#pragma once
// Test-side reader of multiplexer output: splits it into sectors, checks that every byte of a
// sector belongs to the pack header or to a packet, and collects SCRs, PES time stamps and
// each stream's elementary stream bytes. Written from ISO/IEC 11172-1 / 13818-1 directly, so
// that it shares no code with the writer it checks.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qelps::test {

struct TPesRecord {
  uint8_t streamId = 0;
  int64_t pts = -1;
  int64_t dts = -1;
  size_t esOffset = 0;  // offset of the packet's first payload byte in its stream's ES
  size_t payload = 0;
  int64_t pstdBytes = 0;  // P-STD buffer size field in bytes, 0 when absent
  size_t sector = 0;      // index of the sector holding the packet
};

struct TPsWalk {
  std::string error;  // first layout fault found; empty when none
  std::vector<int64_t> scrs;  // 27 MHz, one per sector
  std::vector<TPesRecord> pes;
  std::map<uint8_t, std::vector<uint8_t>> es;  // by stream_id; padding excluded
  int sectors = 0;
  int systemHeaders = 0;
  int endCodes = 0;
  bool endsWithEndCode = false;
  bool mpeg2 = false;
};

namespace detail {

inline int64_t ReadTimestamp(const uint8_t* p) {
  return (int64_t{p[0]} >> 1 & 0x07) << 30 | int64_t{p[1]} << 22 | (int64_t{p[2]} >> 1) << 15 |
         int64_t{p[3]} << 7 | p[4] >> 1;
}

inline bool IsStartCode(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
}

}  // namespace detail

// zeroTail: the number of zero bytes allowed to end a sector (the PaddingSize of audio and
// system header packs).
inline TPsWalk WalkProgramStream(const std::vector<uint8_t>& b, size_t sectorSize, size_t zeroTail = 0) {
  using detail::IsStartCode;
  using detail::ReadTimestamp;
  TPsWalk w;
  auto fail = [&](size_t at, const std::string& what) {
    if (w.error.empty()) w.error = what + " at byte " + std::to_string(at);
  };
  if (sectorSize == 0 || b.size() % sectorSize != 0) {
    fail(b.size(), "output is not a whole number of sectors");
    return w;
  }
  for (size_t s = 0; s < b.size() && w.error.empty(); s += sectorSize) {
    const size_t end = s + sectorSize;
    ++w.sectors;
    if (!IsStartCode(b, s) || b[s + 3] != 0xBA) {
      fail(s, "sector without pack header");
      break;
    }
    size_t p = s + 4;
    if ((b[p] & 0xC0) == 0x40) {
      w.mpeg2 = true;
      const uint8_t* h = &b[p];
      const int64_t base = (int64_t{h[0]} >> 3 & 7) << 30 | (int64_t{h[0]} & 3) << 28 | int64_t{h[1]} << 20 |
                           (int64_t{h[2]} >> 3) << 15 | (int64_t{h[2]} & 3) << 13 | int64_t{h[3]} << 5 | h[4] >> 3;
      const int64_t ext = (int64_t{h[4]} & 3) << 7 | h[5] >> 1;
      w.scrs.push_back(base * 300 + ext);
      p += 10 + (h[9] & 7);
    } else if ((b[p] & 0xF0) == 0x20) {
      w.scrs.push_back(ReadTimestamp(&b[p]) * 300);
      p += 8;
    } else {
      fail(p, "unknown pack header");
      break;
    }
    while (p < end && w.error.empty()) {
      if (!IsStartCode(b, p)) {
        // Only zero stuffing may end a sector without a packet.
        for (size_t i = p; i < end; ++i) {
          if (b[i] != 0) {
            fail(i, "byte outside any packet");
            break;
          }
        }
        if (end - p > zeroTail) fail(p, "too much zero stuffing");
        break;
      }
      const uint8_t id = b[p + 3];
      if (id == 0xB9) {
        ++w.endCodes;
        p += 4;
        w.endsWithEndCode = (p == b.size());
        continue;
      }
      if (p + 6 > end) {
        fail(p, "packet prefix crosses the sector end");
        break;
      }
      const size_t len = size_t{b[p + 4]} << 8 | b[p + 5];
      const size_t next = p + 6 + len;
      if (next > end) {
        fail(p, "packet crosses the sector end");
        break;
      }
      if (id == 0xBB) {
        ++w.systemHeaders;
      } else if (id != 0xBE && id >= 0xBD) {
        TPesRecord r;
        r.streamId = id;
        r.sector = static_cast<size_t>(w.sectors - 1);
        size_t q = p + 6;
        if ((b[q] & 0xC0) == 0x80) {  // MPEG-2 PES header
          const uint8_t flags = b[q + 1];
          const size_t hdrLen = b[q + 2];
          const size_t data = q + 3;
          size_t f = data;
          if (flags & 0x80) {
            r.pts = ReadTimestamp(&b[f]);
            f += 5;
          }
          if ((flags & 0xC0) == 0xC0) {
            r.dts = ReadTimestamp(&b[f]);
            f += 5;
          }
          if (flags & 0x01) {
            const uint8_t ext = b[f++];
            if (ext & 0x10) {
              r.pstdBytes = ((int64_t{b[f]} & 0x1F) << 8 | b[f + 1]) * ((b[f] & 0x20) ? 1024 : 128);
              f += 2;
            }
          }
          if (f > data + hdrLen) fail(q, "PES header fields exceed PES_header_data_length");
          for (size_t i = f; i < data + hdrLen; ++i) {
            if (b[i] != 0xFF) fail(i, "PES header stuffing is not 0xFF");
          }
          q = data + hdrLen;
        } else {  // MPEG-1 packet header
          int stuffing = 0;
          while (q < next && b[q] == 0xFF) {
            ++q;
            ++stuffing;
          }
          if (stuffing > 17) fail(q, "too many MPEG-1 stuffing bytes");
          if ((b[q] & 0xC0) == 0x40) {
            r.pstdBytes = ((int64_t{b[q]} & 0x1F) << 8 | b[q + 1]) * ((b[q] & 0x20) ? 1024 : 128);
            q += 2;
          }
          if ((b[q] & 0xF0) == 0x20) {
            r.pts = ReadTimestamp(&b[q]);
            q += 5;
          } else if ((b[q] & 0xF0) == 0x30) {
            r.pts = ReadTimestamp(&b[q]);
            r.dts = ReadTimestamp(&b[q + 5]);
            q += 10;
          } else if (b[q] == 0x0F) {
            q += 1;
          } else {
            fail(q, "bad MPEG-1 packet header");
          }
        }
        if (q > next) {
          fail(p, "PES header longer than the packet");
          break;
        }
        std::vector<uint8_t>& es = w.es[id];
        r.esOffset = es.size();
        r.payload = next - q;
        es.insert(es.end(), b.begin() + static_cast<std::ptrdiff_t>(q), b.begin() + static_cast<std::ptrdiff_t>(next));
        w.pes.push_back(r);
      }
      p = next;
    }
  }
  return w;
}

}  // namespace qelps::test
