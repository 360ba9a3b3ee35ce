/*
 * Reads pack and PES header fields and walks whole program streams with them. A reader gets the
 * buffer, the offset of the packet's start code and the offset just past the packet, and returns
 * where the payload begins. The strict walk goes sector by sector and stops at the first fault,
 * which it keeps with its byte offset. The lenient walk ignores header faults and gives up, with
 * ok still false, where the layout can no longer be followed. Both append payloads stream by
 * stream, so the run size taken before an append locates a packet in its run.
 */
#include "support/ProgramStreamWalker.h"

namespace qelps::test {

using std::size_t;

namespace ps {

bool IsStartCode(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
}

// Marker bits are shifted out and not checked. The arithmetic is 64-bit because the top three bits
// land at positions 30 to 32. Bytes 21 00 05 BF 21 give 2 << 15 = 65536, plus 191 << 7 = 24448,
// plus 16, which is 90000 or one second.
int64_t ReadTimestamp(const uint8_t* p) {
  return (int64_t{p[0]} >> 1 & 0x07) << 30 | int64_t{p[1]} << 22 | (int64_t{p[2]} >> 1) << 15 |
         int64_t{p[3]} << 7 | p[4] >> 1;
}

size_t PacketLength(const std::vector<uint8_t>& b, size_t at) { return size_t{b[at + 4]} << 8 | b[at + 5]; }

namespace {

// Keeps the first fault, so a reader may go on after one without losing where the trouble began.
void Fault(TPesHeader& h, size_t at, const char* what) {
  if (!h.fault.empty()) return;
  h.fault = what;
  h.faultAt = at;
}

// P-STD_buffer_scale (1 bit after '01' or in the extension) and P-STD_buffer_size (13 bits).
int64_t BufferBytes(const uint8_t* p) { return ((int64_t{p[0]} & 0x1F) << 8 | p[1]) * ((p[0] & 0x20) ? 1024 : 128); }

}  // namespace

TPesHeader ReadMpeg2PesHeader(const std::vector<uint8_t>& b, size_t at, size_t next) {
  TPesHeader h;
  const size_t q = at + 6;
  if (q + 3 > next) {
    Fault(h, q, "PES header longer than the packet");
    h.payload = next;
    return h;
  }
  const uint8_t flags = b[q + 1];
  const size_t data = q + 3;
  const size_t end = data + b[q + 2];  // PES_header_data_length
  // May lie past `next`, since the length byte is not checked here; both walks compare it with the
  // packet end before they copy payload.
  h.payload = end;
  size_t f = data;
  // False (and a fault) when the next field of n bytes would pass the packet.
  const auto room = [&](size_t n) {
    if (f + n <= next) return true;
    Fault(h, f, "PES header longer than the packet");
    return false;
  };
  if (flags & 0x80) {
    if (!room(5)) return h;
    h.pts = ReadTimestamp(&b[f]);
    f += 5;
  }
  if ((flags & 0xC0) == 0xC0) {
    if (!room(5)) return h;
    h.dts = ReadTimestamp(&b[f]);
    f += 5;
  }
  if (flags & 0x01) {
    if (!room(1)) return h;
    const uint8_t ext = b[f++];
    if (ext & 0x10) {
      if (!room(2)) return h;
      h.pstdBytes = BufferBytes(&b[f]);
      f += 2;
    }
  }
  // Compares what the flags promised with the declared length: a PTS takes 5 bytes, so flags 0x80
  // with a length byte of 4 are caught here.
  if (f > end) Fault(h, q, "PES header fields exceed PES_header_data_length");
  for (size_t i = f; i < end && i < next; ++i) {
    if (b[i] != 0xFF) Fault(h, i, "PES header stuffing is not 0xFF");
  }
  return h;
}

TPesHeader ReadMpeg1PesHeader(const std::vector<uint8_t>& b, size_t at, size_t next) {
  TPesHeader h;
  size_t q = at + 6;
  int stuffing = 0;
  while (q < next && b[q] == 0xFF) {
    ++q;
    ++stuffing;
  }
  if (stuffing > 17) Fault(h, q, "too many MPEG-1 stuffing bytes");
  if (q + 2 <= next && (b[q] & 0xC0) == 0x40) {
    h.pstdBytes = BufferBytes(&b[q]);
    q += 2;
  }
  // A stamp that `next` would cut off fails these tests and falls to the last branch, so it is
  // reported as a bad header and no byte past the packet is read.
  if (q < next && (b[q] & 0xF0) == 0x20 && q + 5 <= next) {
    h.pts = ReadTimestamp(&b[q]);
    q += 5;
  } else if (q < next && (b[q] & 0xF0) == 0x30 && q + 10 <= next) {
    h.pts = ReadTimestamp(&b[q]);
    h.dts = ReadTimestamp(&b[q + 5]);
    q += 10;
  } else if (q < next && b[q] == 0x0F) {
    q += 1;
  } else {
    Fault(h, q, "bad MPEG-1 packet header");
  }
  h.payload = q;
  return h;
}

TPesHeader ReadPesHeader(const std::vector<uint8_t>& b, size_t at, size_t next) {
  // A packet with no byte after its length goes to the MPEG-1 reader, which finds none of its
  // forms there and records a fault.
  if (at + 6 < next && (b[at + 6] & 0xC0) == 0x80) return ReadMpeg2PesHeader(b, at, next);
  return ReadMpeg1PesHeader(b, at, next);
}

}  // namespace ps

TPsWalk WalkMuxOutput(const std::vector<uint8_t>& b, size_t sectorSize, size_t zeroTail) {
  using ps::IsStartCode;
  TPsWalk w;
  auto fail = [&](size_t at, const std::string& what) {
    if (w.error.empty()) w.error = what + " at byte " + std::to_string(at);
  };
  // The zero test comes first because it guards the division. Empty input passes and yields zero
  // sectors and no error.
  if (sectorSize == 0 || b.size() % sectorSize != 0) {
    fail(b.size(), "output is not a whole number of sectors");
    return w;
  }
  for (size_t s = 0; s < b.size() && w.error.empty(); s += sectorSize) {
    const size_t end = s + sectorSize;
    ++w.sectors;
    if (!IsStartCode(b, s) || b[s + 3] != ps::kPackStart) {
      fail(s, "sector without pack header");
      break;
    }
    size_t p = s + 4;
    if ((b[p] & 0xC0) == 0x40) {
      w.mpeg2 = true;
      const uint8_t* h = &b[p];
      // The 33-bit base lies in runs of 3, 15 and 15 bits parted by markers, and each run of 15 is
      // spread over three bytes as 2, 8 and 5 bits. The extension counts 27 MHz ticks within one
      // 90 kHz tick, hence base * 300 + ext.
      const int64_t base = (int64_t{h[0]} >> 3 & 7) << 30 | (int64_t{h[0]} & 3) << 28 | int64_t{h[1]} << 20 |
                           (int64_t{h[2]} >> 3) << 15 | (int64_t{h[2]} & 3) << 13 | int64_t{h[3]} << 5 | h[4] >> 3;
      const int64_t ext = (int64_t{h[4]} & 3) << 7 | h[5] >> 1;
      w.scrs.push_back(base * 300 + ext);
      // Ten bytes follow the start code, then as many stuffing bytes as the low three bits say:
      // 0xF8 gives none, 0xFA two.
      p += 10 + (h[9] & 7);
    } else if ((b[p] & 0xF0) == 0x20) {
      w.scrs.push_back(ps::ReadTimestamp(&b[p]) * 300);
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
        // With the default zeroTail of 0, packets must fill the sector exactly. A non-zero byte
        // found above stays the reported error.
        if (end - p > zeroTail) fail(p, "too much zero stuffing");
        break;
      }
      const uint8_t id = b[p + 3];
      if (id == ps::kEndCode) {
        ++w.endCodes;
        p += 4;
        // Overwritten at each end code, so it ends up true only when the last one closes the data.
        w.endsWithEndCode = (p == b.size());
        continue;
      }
      if (p + 6 > end) {
        fail(p, "packet prefix crosses the sector end");
        break;
      }
      const size_t next = p + 6 + ps::PacketLength(b, p);
      if (next > end) {
        fail(p, "packet crosses the sector end");
        break;
      }
      if (id == ps::kSystemHeader) {
        ++w.systemHeaders;
      } else if (id != ps::kPadding && id >= ps::kPrivate1) {
        TPesRecord r;
        r.streamId = id;
        r.sector = static_cast<size_t>(w.sectors - 1);
        const ps::TPesHeader h = ps::ReadPesHeader(b, p, next);
        // The fault ends the walk after this pass, but the packet is still recorded unless its
        // payload offset passes `next`.
        if (!h.fault.empty()) fail(h.faultAt, h.fault);
        r.pts = h.pts;
        r.dts = h.dts;
        r.pstdBytes = h.pstdBytes;
        const size_t q = h.payload;
        if (q > next) {
          fail(p, "PES header longer than the packet");
          break;
        }
        std::vector<uint8_t>& es = w.es[id];
        // Must be taken before the insert below, while the size is still the position this payload
        // will get.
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

TProgramStreamWalk WalkAudioPackets(const std::vector<uint8_t>& b, int sectorSize) {
  using ps::IsStartCode;
  TProgramStreamWalk w;
  size_t i = 0;
  size_t packStart = 0;
  bool inPack = false;
  // Called where a pack ends: at the next pack header, just past the end code or at the end of the
  // data. Zero stuffing therefore counts towards the pack before it. With sectorSize 2048, pack
  // headers at 0 and 2040 add one error.
  auto closePack = [&](size_t at) {
    if (inPack && sectorSize > 0 && at - packStart != size_t(sectorSize)) ++w.sectorErrors;
  };
  while (i < b.size()) {
    if (!IsStartCode(b, i)) {
      // Zero stuffing at the end of a pack (or the end of the data).
      if (b[i] == 0) {
        ++i;
        continue;
      }
      return w;
    }
    const uint8_t id = b[i + 3];
    if (id == ps::kEndCode) {
      closePack(i + 4);
      w.ok = true;
      return w;
    }
    if (id == ps::kPackStart) {
      closePack(i);
      inPack = true;
      packStart = i;
      ++w.packs;
      if (i + 14 > b.size()) return w;
      if ((b[i + 4] & 0xC0) != 0x40) return w;  // MPEG-2 packs only
      i += 14 + (b[i + 13] & 7);
      continue;
    }
    if (i + 6 > b.size()) return w;
    const size_t length = ps::PacketLength(b, i);
    const size_t end = i + 6 + length;
    if (end > b.size()) return w;
    const bool audio = (id & 0xE0) == 0xC0 || id == ps::kPrivate1;
    if (audio && length >= 3) {
      // The header's fault is not looked at; a payload offset beyond the packet is caught by the
      // test before the copy.
      const ps::TPesHeader h = ps::ReadMpeg2PesHeader(b, i, end);
      size_t payload = h.payload;
      TPesAudioPacket pk;
      if (h.pts >= 0) {
        pk.hasPts = true;
        pk.pts = h.pts;
      }
      // Sub-stream 0x80 of private stream 1 gets key 0xBD80, MPEG audio stream 0xC0 gets 0xC000.
      uint16_t streamId = uint16_t(id << 8);
      bool keep = true;
      if (id == ps::kPrivate1 && payload < end) {
        const uint8_t sub = b[payload];
        streamId |= sub;
        int headerBytes = 0;
        if ((sub & 0xF0) == 0x80) headerBytes = 4;  // AC-3, DTS
        if ((sub & 0xF8) == 0xA0) headerBytes = 7;  // LPCM
        // Other sub-streams, such as 0x20, and headers cut off by the packet end are counted
        // below, but their payload is not collected.
        keep = headerBytes > 0 && payload + size_t(headerBytes) <= end;
        if (keep) {
          pk.hasSubHeader = true;
          pk.subHeaderBytes = headerBytes;
          pk.frameCount = b[payload + 1];
          pk.firstAccessUnit = b[payload + 2] << 8 | b[payload + 3];
          pk.subHeader.assign(b.begin() + long(payload), b.begin() + long(payload) + headerBytes);
          payload += size_t(headerBytes);
        }
      }
      ++w.packetCounts[streamId];
      if (keep && payload <= end) {
        TPesAudioStream& s = w.audio[streamId];
        pk.runOffset = int64_t(s.run.size());
        pk.payloadBytes = int32_t(end - payload);
        s.run.insert(s.run.end(), b.begin() + long(payload), b.begin() + long(end));
        s.packets.push_back(pk);
        s.pesLengths.push_back(int32_t(length));
      }
    } else {
      uint16_t streamId = uint16_t(id << 8);
      ++w.packetCounts[streamId];
    }
    i = end;
  }
  closePack(b.size());
  w.ok = true;
  return w;
}

}  // namespace qelps::test
