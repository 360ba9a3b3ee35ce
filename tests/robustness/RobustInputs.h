#pragma once
// Small valid inputs for the robustness tests (made once by ffmpeg or by our multiplexer) and
// the seeded damage done to them.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qelps::test {

using Bytes = std::vector<uint8_t>;

// MPEG-2 video, 352x288, 1 s at 25 frames/s, groups of 6 with B pictures.
const Bytes& SmallM2v();
// MPEG-1 layer II audio, 48 kHz, 192 kbit/s, 2 s.
const Bytes& SmallMp2();
// SmallM2v with SmallMp2 multiplexed by our multiplexer under the preset.
const Bytes& OurProgramStream(int preset);
// A DVD program stream by ffmpeg: MPEG-2 video, AC-3 and navigation packs.
const Bytes& PeerDvdStream();

// Absolute byte ranges of the video (stream_id 0xE0) PES payload in a program stream, in
// stream order; concatenated they give the elementary stream.
std::vector<std::pair<size_t, size_t>> VideoPayloadRanges(const Bytes& ps);

enum class EDamage { kFlip, kTruncate, kSplice, kDuplicatePack, kDropPack, kZeroRegion, kMixed };
inline constexpr EDamage kAllDamage[] = {EDamage::kFlip,          EDamage::kTruncate, EDamage::kSplice,
                                         EDamage::kDuplicatePack, EDamage::kDropPack, EDamage::kZeroRegion,
                                         EDamage::kMixed};
const char* DamageName(EDamage d);

// Damages a copy of the input; packs are `sector` bytes for the pack operations (any size
// works: a "pack" is then just a run of that many bytes).
Bytes Damage(const Bytes& in, EDamage kind, std::mt19937& rng, size_t sector = 2048);

}  // namespace qelps::test
