/*
 * Builds the small streams that the damage tests start from, and damages copies of them. Each
 * stream is made on first use and kept in a function-local static, so callers share one read-only
 * copy. Damage draws all its randomness from the caller's generator, so the order of the draws
 * decides the result and a seed repeats it.
 */
#include "robustness/RobustInputs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/Peers.h"

namespace qelps::test {

namespace {

// Gives empty bytes when MakeFixture returns no path; callers keep that result for the whole
// process.
Bytes Load(const std::string& name, const std::string& command) {
  const std::string path = MakeFixture(name, command);
  return path.empty() ? Bytes{} : ReadFileBytes(path);
}

}  // namespace

const Bytes& SmallM2v() {
  static const Bytes bytes = Load("robust_cif_1s.m2v",
                                  "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 1 "
                                  "-c:v mpeg2video -g 6 -bf 2 -b:v 800k -f mpeg2video {out}");
  return bytes;
}

const Bytes& SmallMp2() {
  static const Bytes bytes = AudioFixtureBytes(AudioFixture::kMp2_48k_192k);
  return bytes;
}

// The preset indexes the cache directly and must be 0 to 5. A failed audio setup leaves the entry
// empty, so the next call tries again.
const Bytes& OurProgramStream(int preset) {
  static Bytes made[6];
  Bytes& ps = made[preset];
  if (ps.empty()) {
    std::vector<TMuxAudioInput> audio(1);
    if (!PrepareAudioInput(0xC000, SmallMp2(), 1000.0, audio[0])) {
      ADD_FAILURE() << "audio input";
      return ps;
    }
    ps = MuxWithVideo(preset, SmallM2v(), 1000.0, audio);
  }
  return ps;
}

const Bytes& PeerDvdStream() {
  static const Bytes bytes = Load("robust_ffmpeg_small_dvd.vob",
                                  "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi "
                                  "-i sine=frequency=1000:sample_rate=48000 -t 1 -c:v mpeg2video -g 6 -bf 2 -b:v 1M "
                                  "-c:a ac3 -b:a 128k -f dvd {out}");
  return bytes;
}

std::vector<std::pair<size_t, size_t>> VideoPayloadRanges(const Bytes& b) {
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t p = 0;
  auto startCode = [&](size_t at) { return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1; };
  while (startCode(p)) {
    const uint8_t id = b[p + 3];
    if (id == 0xB9) break;
    if (id == 0xBA) {
      if (p + 14 > b.size()) break;
      // An MPEG-2 pack header has 01 in its top bits and takes 14 bytes plus 0 to 7 of stuffing,
      // so a byte 13 of 0xFB gives 17. The MPEG-1 form takes 12.
      p += (b[p + 4] & 0xC0) == 0x40 ? 14 + (b[p + 13] & 7) : 12;
      continue;
    }
    if (p + 6 > b.size()) break;
    // The length counts the bytes after the first six: 0x07 0xEC is 2028, so the next packet
    // starts at p + 2034. A packet that runs past the end is not listed, and the walk stops there.
    const size_t next = p + 6 + (size_t{b[p + 4]} << 8 | b[p + 5]);
    if (id == 0xE0 && next <= b.size()) {
      size_t q = p + 6;
      if ((b[q] & 0xC0) == 0x80) {
        q += 3 + b[q + 2];
      } else {
        while (q < next && b[q] == 0xFF) ++q;
        if ((b[q] & 0xC0) == 0x40) q += 2;
        q += (b[q] & 0xF0) == 0x30 ? 10 : (b[q] & 0xF0) == 0x20 ? 5 : 1;
      }
      ranges.emplace_back(q, next);
    }
    p = next;
  }
  return ranges;
}

const char* DamageName(EDamage d) {
  switch (d) {
    case EDamage::kFlip: return "flip";
    case EDamage::kTruncate: return "truncate";
    case EDamage::kSplice: return "splice";
    case EDamage::kDuplicatePack: return "duplicate pack";
    case EDamage::kDropPack: return "drop pack";
    case EDamage::kZeroRegion: return "zero region";
    case EDamage::kMixed: return "mixed";
  }
  return "?";
}

Bytes Damage(const Bytes& in, EDamage kind, std::mt19937& rng, size_t sector) {
  Bytes b = in;
  if (b.empty()) return b;
  // n must be at least 1, since n - 1 would wrap at 0; hence the early return for empty input.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const size_t packs = std::max<size_t>(1, b.size() / sector);
  switch (kind) {
    case EDamage::kFlip:
      for (size_t i = 0, n = 1 + pick(16); i < n; ++i) b[pick(b.size())] ^= uint8_t(1 + pick(255));
      break;
    case EDamage::kTruncate:
      b.resize(pick(b.size()));
      break;
    case EDamage::kSplice: {
      Bytes noise(1 + pick(3000));
      for (auto& x : noise) x = uint8_t(rng());
      // Start codes in the noise make it look like headers now and then.
      for (size_t i = 0; i + 4 < noise.size(); i += 1 + pick(400)) {
        noise[i] = 0, noise[i + 1] = 0, noise[i + 2] = 1;
      }
      b.insert(b.begin() + std::ptrdiff_t(pick(b.size())), noise.begin(), noise.end());
      break;
    }
    case EDamage::kDuplicatePack: {
      const size_t at = pick(packs) * sector;
      const size_t n = std::min(sector, b.size() - at);
      const Bytes copy(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
      const size_t times = 1 + pick(3);
      // The copy is needed because a vector cannot insert a range of itself.
      for (size_t i = 0; i < times; ++i) b.insert(b.begin() + std::ptrdiff_t(at), copy.begin(), copy.end());
      break;
    }
    case EDamage::kDropPack: {
      // Each drop needs more than one sector, so at least one byte is left. The pack count is
      // taken anew as b shrinks.
      for (size_t i = 0, n = 1 + pick(4); i < n && b.size() > sector; ++i) {
        const size_t at = pick(b.size() / sector) * sector;
        b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(std::min(b.size(), at + sector)));
      }
      break;
    }
    case EDamage::kZeroRegion: {
      const size_t at = pick(b.size());
      const size_t n = std::min(b.size() - at, 1 + pick(3 * sector));
      std::fill(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n), uint8_t(0));
      break;
    }
    case EDamage::kMixed:
      for (size_t i = 0, n = 2 + pick(4); i < n; ++i) {
        // pick(6) reaches the six kinds before kMixed, which must stay last in kAllDamage or the
        // call could nest further.
        b = Damage(b, kAllDamage[pick(6)], rng, sector);
        if (b.empty()) break;
      }
      break;
  }
  return b;
}

}  // namespace qelps::test
