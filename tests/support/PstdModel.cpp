/*
 * Replays a program stream against a model of the decoder's input buffers. CheckPstd parses the
 * stream once, derives arrival times from each pack's SCR and mux rate, and gathers bytes, packet
 * spans and time stamps under one key per stream. Replay then cuts each stream into access units,
 * assigns decoding times and compares arrivals with removals. It has to wait for the parse,
 * because units run across packets and missing times are filled in from later stamps. A syntax
 * error stops the parse, yet the data gathered so far is still replayed.
 */
#include "support/PstdModel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qelps::test {
namespace {

constexpr double k27MHz = 27000000.0;
constexpr size_t kMaxFaultNotes = 12;
constexpr int kScrLastByte = 8;  // the byte holding the last bit of the SCR base, in both forms

// The payload of one packet. Segments follow each other without gaps in the elementary stream,
// which the searches below rely on. bufferBytes is the size in force when the packet came, so a
// later change does not affect it.
struct TSegment {
  double start, end;  // 27 MHz arrival of the first and the last byte
  int64_t esStart, bytes;
  int64_t bufferBytes;
};

struct TStamp {
  int64_t esStart, esEnd;  // payload of the PES packet
  int64_t pts, dts;
};

// `end` is exclusive. For audio the anchor equals the start; for video it is the picture start
// code, which may come after the sequence or group header that opens the unit.
struct TUnit {
  int64_t start = 0, end = 0;  // in the elementary stream
  int64_t anchor = 0;          // byte deciding which PES packet's stamp applies
  int64_t time = -1;           // decoding time, 90 kHz
  int64_t pts = -1;
  int64_t duration = 0;        // 90 kHz, audio only
};

struct TStreamData {
  std::vector<uint8_t> es;
  std::vector<TSegment> segments;
  std::vector<TStamp> stamps;
  int64_t bufferBytes = 0;
  int lpcmHeader = -1;  // byte 5 of the LPCM sub-stream header
};

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

int64_t ReadStamp(const uint8_t* p) {
  return (int64_t(p[0] >> 1 & 7) << 30) | (int64_t(p[1]) << 22) | (int64_t(p[2] >> 1) << 15) |
         (int64_t(p[3]) << 7) | (p[4] >> 1);
}

// ---- access units -------------------------------------------------------------------------

void VideoUnits(const std::vector<uint8_t>& es, std::vector<TUnit>& units) {
  // Start of the first sequence or group header since the last picture. Such headers belong to the
  // picture after them: with a picture at 100, a group header at 5000 and a picture at 5008, the
  // second unit starts at 5000 and has its anchor at 5008.
  int64_t pendingStart = -1;
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if ((code == 0xB3 || code == 0xB8) && pendingStart < 0) pendingStart = int64_t(i);
    if (code == 0x00) {
      TUnit u;
      // The first unit starts at 0, so bytes ahead of the first picture are removed with it.
      u.start = units.empty() ? 0 : (pendingStart >= 0 ? pendingStart : int64_t(i));
      u.anchor = int64_t(i);
      if (!units.empty()) units.back().end = u.start;
      units.push_back(u);
      pendingStart = -1;
    }
    // With the loop's own step this passes the whole four-byte start code.
    i += 3;
  }
  if (!units.empty()) units.back().end = int64_t(es.size());
}

// Length and duration (90 kHz) of the audio frame at p, 0 when no frame starts there.
int64_t MpegAudioFrame(const uint8_t* p, size_t left, int64_t& duration) {
  if (left < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = p[1] >> 3 & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const int layer = 4 - (p[1] >> 1 & 3);
  const int rateIndex = p[2] >> 4, srIndex = p[2] >> 2 & 3, padding = p[2] >> 1 & 1;
  // Reserved values are refused, and so is rate index 0, which names no bit rate and so gives no
  // frame length.
  if (version == 1 || layer == 4 || rateIndex == 0 || rateIndex == 15 || srIndex == 3) return 0;
  static const int kRates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int kSampleRates[3] = {44100, 48000, 32000};
  const bool lsf = version != 3;
  const int sr = kSampleRates[srIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int64_t br = int64_t(kRates[lsf][layer - 1][rateIndex]) * 1000;
  int samples = layer == 1 ? 384 : (layer == 3 && lsf) ? 576 : 1152;
  // Whole ticks, rounded down: 1152 samples last 2160 ticks at 48000 Hz, and 2351 at 44100 Hz.
  duration = int64_t(samples) * 90000 / sr;
  if (layer == 1) return (12 * br / sr + padding) * 4;
  return int64_t(samples) / 8 * br / sr + padding;
}

int64_t Ac3Frame(const uint8_t* p, size_t left, int64_t& duration) {
  if (left < 6 || p[0] != 0x0B || p[1] != 0x77) return 0;
  static const int kWords48[19] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320,
                                   384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
  static const int kWords44[19] = {69, 87, 104, 121, 139, 174, 208, 243, 278, 348,
                                   417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
  const int fscod = p[4] >> 6, code = p[4] & 0x3F;
  // Two codes share each of the 19 table entries, so 37 is the last valid code; a larger one would
  // index past the tables.
  if (fscod == 3 || code > 37) return 0;
  static const int kRates[3] = {48000, 44100, 32000};
  duration = 1536LL * 90000 / kRates[fscod];
  if (fscod == 0) return 2LL * kWords48[code / 2];
  // At 44100 Hz the odd code of a pair is one 16-bit word longer: code 28 gives 835 words or 1670
  // bytes, code 29 gives 1672. At 48000 Hz both give 1536 bytes.
  if (fscod == 1) return 2LL * (kWords44[code / 2] + (code & 1));
  return 2LL * kWords48[code / 2] * 3 / 2;
}

int64_t DtsFrame(const uint8_t* p, size_t left, int64_t& duration) {
  if (left < 10 || p[0] != 0x7F || p[1] != 0xFE || p[2] != 0x80 || p[3] != 0x01) return 0;
  const int blocks = ((p[4] & 1) << 6 | p[5] >> 2) + 1;
  const int64_t size = ((p[5] & 3) << 12 | p[6] << 4 | p[7] >> 4) + 1;
  static const int kRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
  const int sr = kRates[p[8] >> 2 & 15];
  // A rate code without a table value gives duration 0, yet the size is still returned, so the
  // unit is kept. 16 blocks at 48000 Hz are 512 samples or 960 ticks.
  duration = sr ? int64_t(blocks) * 32 * 90000 / sr : 0;
  return size;
}

// Walks frame by frame, and byte by byte where `frame` finds no header. A frame that runs past the
// data is cut at its end, so `end` stays within the elementary stream.
template <class F>
void SyncedUnits(const std::vector<uint8_t>& es, std::vector<TUnit>& units, F frame) {
  size_t i = 0;
  while (i < es.size()) {
    int64_t duration = 0;
    const int64_t n = frame(&es[i], es.size() - i, duration);
    if (n <= 0) {
      ++i;
      continue;
    }
    TUnit u;
    u.start = u.anchor = int64_t(i);
    u.end = std::min<int64_t>(int64_t(i) + n, int64_t(es.size()));
    u.duration = duration;
    if (!units.empty() && units.back().end < u.start) units.back().end = u.start;  // stray bytes
    units.push_back(u);
    i = size_t(u.end);
  }
}

void LpcmUnits(const std::vector<uint8_t>& es, int header, std::vector<TUnit>& units) {
  // Without a sub-stream header the sample format is unknown, so no units are made.
  if (header < 0) return;
  const int bits = 16 + 4 * (header >> 6 & 3);
  const int channels = (header & 7) + 1;
  const bool rate96 = (header & 0x30) == 0x10;
  const int64_t samples = rate96 ? 160 : 80;  // one 1/600 s frame
  // 16-bit stereo at 48 kHz gives 80 * 2 * 16 / 8 = 320 bytes per frame. An incomplete frame at
  // the end of the data makes no unit.
  const int64_t bytes = samples * channels * bits / 8;
  for (int64_t i = 0; i + bytes <= int64_t(es.size()); i += bytes) {
    TUnit u;
    u.start = u.anchor = i;
    u.end = i + bytes;
    u.duration = 150;
    units.push_back(u);
  }
}

// ---- the model ----------------------------------------------------------------------------

// 27 MHz time by which the byte at es offset `pos` has arrived; +inf when it never does.
double ArrivalOf(const std::vector<TSegment>& segs, int64_t pos) {
  // Finds the first segment that starts after `pos`; the one before it is the only one that can
  // hold the byte.
  auto it = std::upper_bound(segs.begin(), segs.end(), pos,
                             [](int64_t v, const TSegment& s) { return v < s.esStart; });
  if (it == segs.begin()) return INFINITY;
  const TSegment& s = *(it - 1);
  if (pos >= s.esStart + s.bytes) return INFINITY;
  if (s.bytes <= 1) return s.end;
  // Bytes of a segment arrive at an even rate. With 10 bytes between times 0 and 900, the byte at
  // offset 3 arrives at 300. The single-byte case is handled above because this would divide by
  // zero.
  return s.start + (s.end - s.start) * double(pos - s.esStart) / double(s.bytes - 1);
}

// Bytes arrived by the 27 MHz time t.
int64_t ArrivedBy(const std::vector<TSegment>& segs, double t) {
  int64_t arrived = 0;
  for (const TSegment& s : segs) {
    if (s.start > t) break;
    if (s.end <= t || s.bytes <= 1) {
      arrived = s.esStart + s.bytes;
    } else {
      // The extra 1 is the first byte, which is there at s.start. In a segment of 10 bytes from 0
      // to 900, time 350 gives 1 + 3 = 4 bytes.
      arrived = s.esStart + 1 + int64_t(std::floor((t - s.start) / (s.end - s.start) * double(s.bytes - 1)));
    }
  }
  return arrived;
}

void Note(TPstdReport& r, const std::string& text) {
  // Limits the texts only; the counters in the report go on counting beyond this number of notes.
  if (r.faults.size() < kMaxFaultNotes) r.faults.push_back(text);
}

void Replay(uint16_t key, TStreamData& d, TPstdReport& report) {
  // Creates the entry before the kind of stream is known, so streams without a unit model still
  // appear in the report with 0 units.
  TPstdStream& out = report.streams[key];
  const uint8_t id = uint8_t(key >> 8), sub = uint8_t(key);
  std::vector<TUnit> units;
  if ((id & 0xF0) == 0xE0) {
    VideoUnits(d.es, units);
  } else if ((id & 0xE0) == 0xC0) {
    SyncedUnits(d.es, units, MpegAudioFrame);
  } else if (id == 0xBD && (sub & 0xF8) == 0x80) {
    SyncedUnits(d.es, units, Ac3Frame);
  } else if (id == 0xBD && (sub & 0xF8) == 0x88) {
    SyncedUnits(d.es, units, DtsFrame);
  } else if (id == 0xBD && (sub & 0xF8) == 0xA0) {
    LpcmUnits(d.es, d.lpcmHeader, units);
  } else {
    return;  // subpictures and other data: no access unit model
  }
  out.units = int(units.size());
  if (units.empty()) return;

  // Stamps: each PES packet's stamp belongs to the first unit that begins in its payload.
  size_t u = 0;
  for (const TStamp& s : d.stamps) {
    while (u < units.size() && units[u].anchor < s.esStart) ++u;
    // Both lists are in stream order, so `u` never moves back. When no units are left, the
    // remaining stamps have nothing to apply to.
    if (u == units.size()) break;
    // No unit begins in this packet: its stamp is dropped and the same unit is tried against the
    // next packet.
    if (units[u].anchor >= s.esEnd) continue;
    // Without a DTS the unit decodes at its presentation time.
    units[u].time = s.dts != -1 ? s.dts : s.pts;
    units[u].pts = s.pts;
    ++u;
  }
  // Units without a stamp: audio follows the previous unit by its duration; video is spread
  // evenly between the stamped units around it (extended by the last step at the ends).
  const bool video = (id & 0xF0) == 0xE0;
  std::vector<size_t> stamped;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].time != -1) stamped.push_back(i);
  }
  out.stampedUnits = int(stamped.size());
  // With no stamp at all there is nothing to count from, so timing and buffer checks are skipped
  // for this stream.
  if (stamped.empty()) {
    Note(report, "stream " + std::to_string(key) + " has no time stamp");
    return;
  }
  if (!video) {
    // A stamped unit keeps its own time, which corrects the rounding built up from durations. With
    // a stamp of 90000 on unit 2 and durations of 2160, unit 3 gets 92160.
    for (size_t i = stamped.front(); i + 1 < units.size(); ++i) {
      if (units[i + 1].time == -1) units[i + 1].time = units[i].time + units[i].duration;
    }
    // Goes backwards from the first stamp, since each time depends on the unit after it. The test
    // before the decrement lets the unsigned index stop at 0.
    for (size_t i = stamped.front(); i-- > 0;) units[i].time = units[i + 1].time - units[i].duration;
  } else {
    double step = 3600;
    for (size_t k = 0; k + 1 < stamped.size(); ++k) {
      const size_t a = stamped[k], b = stamped[k + 1];
      step = double(units[b].time - units[a].time) / double(b - a);
      // Each time is counted from the left stamp, not from its neighbour, so rounding does not add
      // up. Stamps 90000 on unit 4 and 100800 on unit 7 give a step of 3600, so units 5 and 6 get
      // 93600 and 97200.
      for (size_t i = a + 1; i < b; ++i) units[i].time = units[a].time + int64_t(std::llround(step * double(i - a)));
    }
    if (stamped.size() == 1) step = 3600;
    for (size_t i = stamped.back() + 1; i < units.size(); ++i) units[i].time = units[i - 1].time + int64_t(step);
    for (size_t i = stamped.front(); i-- > 0;) units[i].time = units[i + 1].time - int64_t(step);
  }
  out.firstTime = units.front().time;
  out.lastTime = units.back().time;
  for (const TUnit& x : units) out.pts.push_back(x.pts);

  // Decoding order: a stamped unit decodes no later than it is presented, and every unit no
  // earlier than the one before it.
  for (size_t i = 0; i < units.size(); ++i) {
    const bool afterPts = units[i].pts != -1 && units[i].time > units[i].pts;
    const bool backwards = i > 0 && units[i].time < units[i - 1].time;
    // A unit that breaks both rules counts once, and the note then names the PTS.
    if (afterPts || backwards) {
      ++out.orderErrors;
      Note(report, "stream " + std::to_string(key) + ": unit " + std::to_string(i) + " decodes at " +
                       std::to_string(units[i].time) + (afterPts ? ", after its PTS" : ", before the unit ahead of it"));
    }
  }
  // Late units: the last byte must have arrived by the decoding time.
  for (const TUnit& x : units) {
    const double removal = double(x.time) * 300.0;
    const double arrived = ArrivalOf(d.segments, x.end - 1);
    // One 27 MHz tick of slack keeps rounding in the floating-point times from counting as
    // lateness.
    if (arrived > removal + 1.0) {
      ++out.lateUnits;
      std::ostringstream m;
      m << "stream 0x" << std::hex << key << std::dec << ": unit at " << x.start << " decoded at " << x.time
        << " arrives " << (std::isinf(arrived) ? std::string("never") : std::to_string(int64_t(arrived / 300.0)));
      Note(report, m.str());
    }
  }
  // Overflows: fullness at the end of every packet and just before every removal.
  auto removedBy = [&](double t, bool inclusive) {
    // Removal is tracked as an offset in the elementary stream, so the end of the last decoded
    // unit is the number of bytes gone. Stopping at the first later unit relies on times that do
    // not run backwards. `inclusive` decides whether a unit decoded exactly at `t` is already
    // gone.
    int64_t removed = 0;
    for (const TUnit& x : units) {
      const double r = double(x.time) * 300.0;
      if (inclusive ? r <= t : r < t) removed = x.end;
      else break;
    }
    return removed;
  };
  auto check = [&](double t, int64_t fullness, int64_t size, const char* when) {
    out.maxFullness = std::max(out.maxFullness, fullness);
    // A size of 0 means that no buffer size was signalled; the peak is still recorded, but no
    // overflow can be found.
    if (size > 0 && fullness > size) {
      ++out.overflows;
      std::ostringstream m;
      m << "stream 0x" << std::hex << key << std::dec << ": " << fullness << " bytes in a buffer of " << size << " "
        << when << " " << int64_t(t / 300.0);
      Note(report, m.str());
    }
  };
  // Units decode in order of their times; keep the walk linear.
  for (const TSegment& s : d.segments) check(s.end, s.esStart + s.bytes - removedBy(s.end, true), s.bufferBytes, "after a packet at");
  for (const TUnit& x : units) {
    const double r = double(x.time) * 300.0;
    auto seg = std::upper_bound(d.segments.begin(), d.segments.end(), r,
                                [](double v, const TSegment& s) { return v < s.start; });
    // The size in force is that of the last packet begun by the removal time. Before the first
    // packet there is none, so the size signalled last in the stream is used.
    const int64_t size = seg == d.segments.begin() ? d.bufferBytes : (seg - 1)->bufferBytes;
    // The unit itself still counts as held: with 4000 bytes arrived and earlier units ending at
    // 2500, the fullness is 1500.
    check(r, ArrivedBy(d.segments, r) - removedBy(r, false), size, "before the removal at");
  }
  out.bufferBytes = d.bufferBytes;
}

}  // namespace

int TPstdReport::Overflows() const {
  int n = 0;
  for (const auto& [k, s] : streams) n += s.overflows;
  return n;
}

int TPstdReport::OrderErrors() const {
  int n = 0;
  for (const auto& [k, s] : streams) n += s.orderErrors;
  return n;
}

int TPstdReport::LateUnits() const {
  int n = 0;
  for (const auto& [k, s] : streams) n += s.lateUnits;
  return n;
}

std::string TPstdReport::Summary() const {
  std::ostringstream m;
  m << packs << " packs";
  // Shown only when set, so a clean parse gives a summary without it; the noted faults follow on
  // lines of their own.
  if (!error.empty()) m << ", error: " << error;
  m << ", overlaps " << overlaps << ", bound errors " << boundErrors;
  for (const auto& [k, s] : streams) {
    m << "; 0x" << std::hex << k << std::dec << ": " << s.units << " units, buffer " << s.bufferBytes << ", max "
      << s.maxFullness << ", overflows " << s.overflows << ", late " << s.lateUnits << ", order " << s.orderErrors;
  }
  for (const std::string& f : faults) m << "\n  " << f;
  return m.str();
}

TPstdReport CheckPstd(const std::vector<uint8_t>& ps) {
  TPstdReport report;
  std::map<uint16_t, TStreamData> data;
  std::map<uint8_t, int64_t> bounds;  // system header bound by stream_id (0xB8 all audio, 0xB9 all video)
  const size_t n = ps.size();
  size_t i = 0;
  double scr = -1, byteTicks = 0;  // current pack: SCR and 27 MHz ticks per byte
  // Lets the first pack pass the overlap test, as nothing came before it.
  double lastPackEnd = -INFINITY;
  size_t packStart = 0;
  // The byte at packStart + kScrLastByte arrives exactly at the SCR; earlier ones come before it,
  // later ones after. At mux rate 25200 a byte takes about 21.43 ticks, so 2048 bytes take about
  // 43886.
  auto timeOf = [&](size_t pos) { return scr + (double(pos) - double(packStart) - kScrLastByte) * byteTicks; };
  auto fail = [&](const std::string& why) {
    report.error = why + " at byte " + std::to_string(i);
  };
  // Fewer than four bytes left over cannot hold a start code and are not looked at.
  while (i + 4 <= n) {
    if (ps[i] != 0 || ps[i + 1] != 0 || ps[i + 2] != 1) {
      if (ps[i] == 0) {  // zero stuffing ending a sector
        ++i;
        continue;
      }
      fail("no start code");
      break;
    }
    const uint8_t code = ps[i + 3];
    if (code == 0xBA) {
      if (i + 12 > n) { fail("short pack header"); break; }
      const uint8_t* p = &ps[i];
      int64_t base = 0, ext = 0;
      int rate = 0;
      size_t len = 0;
      const bool mpeg1 = (p[4] & 0xF0) == 0x20;
      if ((p[4] & 0xC0) == 0x40) {
        if (i + 14 > n) { fail("short pack header"); break; }
        base = (int64_t(p[4] >> 3 & 7) << 30) | (int64_t(p[4] & 3) << 28) | (int64_t(p[5]) << 20) |
               (int64_t(p[6] >> 3) << 15) | (int64_t(p[6] & 3) << 13) | (int64_t(p[7]) << 5) | (p[8] >> 3);
        ext = (int64_t(p[8] & 3) << 7) | (p[9] >> 1);
        rate = p[10] << 14 | p[11] << 6 | p[12] >> 2;
        len = 14 + (p[13] & 7);
      } else if ((p[4] & 0xF0) == 0x20) {
        base = ReadStamp(p + 4);
        rate = (p[9] & 0x7F) << 15 | p[10] << 7 | p[11] >> 1;
        len = 12;
      } else {
        fail("unknown pack header");
        break;
      }
      // The rate divides below, so 0 must be refused first.
      if (rate <= 0) { fail("mux rate 0"); break; }
      if (report.packs == 0) report.muxRate = rate;
      ++report.packs;
      const double newScr = double(base * 300 + ext);
      byteTicks = k27MHz / (double(rate) * 50.0);
      // The first byte of this pack arrives kScrLastByte bytes before its SCR. An MPEG-1 SCR
      // counts 90 kHz ticks, so it may fall short by up to one of them.
      const double resolution = mpeg1 ? 300.0 : 1.0;
      // Measured at the new pack's rate, while lastPackEnd was fixed at the old one. Zero stuffing
      // does not move lastPackEnd, so it takes no time in this test.
      if (newScr - kScrLastByte * byteTicks < lastPackEnd - resolution) {
        ++report.overlaps;
        Note(report, "pack " + std::to_string(report.packs) + " arrives before the previous one has");
      }
      // scr, packStart and byteTicks must change together, and only after the overlap test, since
      // timeOf reads all three.
      scr = newScr;
      packStart = i;
      i += len;
      continue;
    }
    if (scr < 0) { fail("data before the first pack"); break; }
    if (code == 0xB9) {
      lastPackEnd = timeOf(i + 3);
      i += 4;
      continue;
    }
    if (code < 0xBB) { fail("unexpected start code"); break; }
    if (i + 6 > n) { fail("short packet"); break; }
    const size_t length = Be16(&ps[i + 4]);
    const size_t end = i + 6 + length;
    if (end > n) { fail("packet beyond the end"); break; }
    lastPackEnd = timeOf(end - 1);
    if (code == 0xBB) {
      // Entries start after the six-byte prefix and six fixed bytes, three bytes each. A byte
      // without its top bit set is no stream id and ends the list.
      for (size_t k = i + 12; k + 3 <= end; k += 3) {
        if (!(ps[k] & 0x80)) break;
        // Bytes E0 E8 have the scale bit set and size 232, giving 237568 bytes. A later system
        // header overwrites the bound of the same stream.
        bounds[ps[k]] = int64_t((ps[k + 1] & 0x1F) << 8 | ps[k + 2]) * ((ps[k + 1] & 0x20) ? 1024 : 128);
      }
      i = end;
      continue;
    }
    if (code == 0xBE || code == 0xBF || code == 0xBC || code == 0xF0 || code == 0xF1 || code == 0xFF ||
        code == 0xF2 || code == 0xF8) {
      i = end;
      continue;
    }
    // A PES packet of an elementary stream.
    size_t h = i + 6;
    int64_t pts = -1, dts = -1;
    int scale = -1, size = 0;
    if (h < end && (ps[h] & 0xC0) == 0x80) {  // MPEG-2 PES header
      if (h + 3 > end) { fail("short PES header"); break; }
      const uint8_t flags = ps[h + 1];
      const size_t dataEnd = h + 3 + ps[h + 2];
      size_t q = h + 3;
      if (dataEnd > end) { fail("PES header beyond the packet"); break; }
      if (flags & 0x80) { pts = ReadStamp(&ps[q]); q += 5; }
      if ((flags & 0xC0) == 0xC0) { dts = ReadStamp(&ps[q]); q += 5; }
      // The optional fields come in a fixed order, so those ahead of the extension must be stepped
      // over by their sizes to find the P-STD field.
      if (flags & 0x20) q += 6;
      if (flags & 0x10) q += 3;
      if (flags & 0x08) q += 1;
      if (flags & 0x04) q += 1;
      if (flags & 0x02) q += 2;
      if ((flags & 0x01) && q < dataEnd) {
        const uint8_t ext = ps[q++];
        if (ext & 0x80) q += 16;
        if (ext & 0x40) q += 1 + (q < dataEnd ? ps[q] : 0);
        if (ext & 0x20) q += 2;
        if ((ext & 0x10) && q + 2 <= dataEnd) {
          scale = ps[q] >> 5 & 1;
          size = (ps[q] & 0x1F) << 8 | ps[q + 1];
        }
      }
      // Taken from the header length and not from `q`, so stuffing after the fields is skipped as
      // well.
      h = dataEnd;
    } else {  // MPEG-1 packet header
      while (h < end && ps[h] == 0xFF) ++h;
      if (h < end && (ps[h] & 0xC0) == 0x40) {
        if (h + 2 > end) { fail("short P-STD field"); break; }
        scale = ps[h] >> 5 & 1;
        size = (ps[h] & 0x1F) << 8 | ps[h + 1];
        h += 2;
      }
      if (h < end && (ps[h] & 0xF0) == 0x20) {
        pts = ReadStamp(&ps[h]);
        h += 5;
      } else if (h < end && (ps[h] & 0xF0) == 0x30) {
        pts = ReadStamp(&ps[h]);
        dts = ReadStamp(&ps[h + 5]);
        h += 10;
      } else if (h < end && ps[h] == 0x0F) {
        h += 1;
      } else {
        fail("bad MPEG-1 packet header");
        break;
      }
    }
    if (h > end) { fail("PES header beyond the packet"); break; }
    uint16_t key = uint16_t(code << 8);
    if (code == 0xBD) {
      if (h >= end) { i = end; continue; }
      const uint8_t sub = ps[h];
      key |= sub;
      // Sub-streams of other kinds lose just their id byte. Skipped bytes stay out of the
      // elementary stream and so out of the buffer count, but they still take transmission time
      // because `h` moves on.
      size_t skip = 1;
      if ((sub & 0xF0) == 0x80) skip = 4;
      if ((sub & 0xF8) == 0xA0) {
        skip = 7;
        if (h + 5 < end) data[key].lpcmHeader = ps[h + 5];
      }
      h = std::min(end, h + skip);
    }
    TStreamData& d = data[key];
    // The size holds for this stream until another packet signals a new one.
    if (scale >= 0) {
      d.bufferBytes = int64_t(size) * (scale ? 1024 : 128);
      const bool audio = (code & 0xE0) == 0xC0;
      if (audio && scale != 0) {
        ++report.boundErrors;
        Note(report, "audio stream " + std::to_string(code) + " signals its buffer in 1024-byte units");
      }
      uint8_t entry = code;
      // A stream without its own bound falls back to the entry for all audio or all video; private
      // stream 1 has no such fallback. With no system header bounds read so far, nothing is
      // compared.
      if (!bounds.count(entry)) entry = audio ? 0xB8 : (code & 0xF0) == 0xE0 ? 0xB9 : code;
      if (!bounds.empty() && !bounds.count(entry)) {
        ++report.boundErrors;
        Note(report, "stream " + std::to_string(code) + " has no bound in the system header");
      } else if (bounds.count(entry) && d.bufferBytes > bounds[entry]) {
        ++report.boundErrors;
        Note(report, "stream " + std::to_string(code) + " signals " + std::to_string(d.bufferBytes) +
                         " bytes, beyond the system header's bound of " + std::to_string(bounds[entry]));
      }
    }
    const int64_t esStart = int64_t(d.es.size());
    // A packet without payload gives an empty span, in which no unit can begin, so its stamp is
    // not used.
    if (pts != -1) d.stamps.push_back({esStart, esStart + int64_t(end - h), pts, dts});
    if (end > h) {
      // The times use real offsets in the input, so header bytes delay the payload. esStart was
      // taken before this insert and so matches the first byte added.
      d.segments.push_back({timeOf(h), timeOf(end - 1), esStart, int64_t(end - h), d.bufferBytes});
      d.es.insert(d.es.end(), ps.begin() + std::ptrdiff_t(h), ps.begin() + std::ptrdiff_t(end));
    }
    i = end;
  }
  for (auto& [key, d] : data) Replay(key, d, report);
  return report;
}

}  // namespace qelps::test
