/*
 * Converts LPCM between three byte layouts: WAV, raw big-endian and the grouped DVD one.
 * ReadWavHeader locates the samples of a WAV file, and the group size functions fix the block
 * sizes on which both converters work. On the way out, WavWriter passes carried bytes through
 * LpcmUngrouper, which holds back part groups, then swaps the bytes of each sample and writes
 * them. Its header goes out first with zero sizes, so Finish must be called after the last
 * AddLpcm.
 */
#include "Wav.h"

#include <algorithm>
#include <cstring>

#include "ToolError.h"

namespace qelps::tool {

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); }
void PutLe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr size_t kWavHeaderBytes = 44;
constexpr uint8_t kUpperNibble = 0xF0;

}  // namespace

// Walks the chunks until "data" is found, skipping unknown ones. All chunk headers up to "data"
// must lie within the first `size` bytes, but the samples need not, because only their offset and
// length are returned.
WavInfo ReadWavHeader(const std::string& path, const uint8_t* data, size_t size, uint64_t fileSize) {
  WavInfo info;
  bool haveFormat = false;
  // Starts behind the 12 bytes of "RIFF", the size and "WAVE", which are not checked here.
  size_t pos = 12;
  while (pos + 8 <= size) {
    std::string id(reinterpret_cast<const char*>(data + pos), 4);
    uint32_t len = Le32(data + pos + 4);
    size_t body = pos + 8;
    if (id == "fmt ") {
      // Only the 16 bytes common to plain and extensible formats are read, so a longer chunk may
      // run past the buffer.
      if (len < 16 || body + 16 > size) Fail(path, "WAV format chunk is truncated");
      uint16_t tag = Le16(data + body);
      if (tag != kWaveFormatPcm && tag != kWaveFormatExtensible)
        Fail(path, "WAV holds compressed audio (format tag " + std::to_string(tag) + "), not PCM");
      info.channels = Le16(data + body + 2);
      info.sampleRate = static_cast<int>(Le32(data + body + 4));
      info.bitsPerSample = Le16(data + body + 14);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) Fail(path, "WAV data chunk comes before its format chunk");
      info.dataOffset = body;
      // The length in the header may exceed what the file holds, so it is cut to the bytes after
      // `body`.
      info.dataSize = std::min<uint64_t>(len, fileSize > body ? fileSize - body : 0);
      return info;
    }
    // Chunks are padded to an even length: one of 5 bytes with its body at 20 is followed by the
    // next at 26.
    pos = body + len + (len & 1);
  }
  Fail(path, "WAV file has no data chunk");
}

size_t RawSampleBytes(int bitsPerSample) { return bitsPerSample == 16 ? 2 : 3; }

size_t LpcmGroupSamples(int channels) {
  // Four interleaved samples with an even channel count (two periods of stereo), else two
  // whole periods.
  return channels % 2 == 0 ? 4 : 2 * static_cast<size_t>(channels);
}

// Stereo has 4 samples a group: 10 bytes at 20 bits, 12 at 24 bits. Three channels have 6 samples,
// so 15 bytes at 20 bits.
size_t LpcmGroupBytes(int channels, int bitsPerSample) {
  if (bitsPerSample == 16) return 2 * static_cast<size_t>(channels);
  return LpcmGroupSamples(channels) * static_cast<size_t>(bitsPerSample) / 8;
}

size_t RawGroupBytes(int channels, int bitsPerSample) {
  if (bitsPerSample == 16) return 2 * static_cast<size_t>(channels);
  return LpcmGroupSamples(channels) * 3;
}

void RawToDvdLpcm(const uint8_t* raw, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out) {
  size_t inGroup = RawGroupBytes(channels, bitsPerSample), outGroup = LpcmGroupBytes(channels, bitsPerSample);
  size_t groups = size / inGroup;
  out.resize(groups * outGroup);
  if (bitsPerSample == 16) {
    // At 16 bits both layouts are the same big-endian bytes, so only a trailing part period is
    // dropped.
    std::memcpy(out.data(), raw, out.size());
    return;
  }
  size_t n = LpcmGroupSamples(channels);
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* in = raw + g * inGroup;
    uint8_t* o = out.data() + g * outGroup;
    for (size_t s = 0; s < n; ++s) {
      o[2 * s] = in[3 * s];
      o[2 * s + 1] = in[3 * s + 1];
    }
    // The low parts start after the 2-byte upper parts of all n samples, at offset 8 for stereo.
    uint8_t* low = o + 2 * n;
    if (bitsPerSample == 24) {
      for (size_t s = 0; s < n; ++s) low[s] = in[3 * s + 2];
    } else {
      // Two samples share a byte: third bytes A0 and B0 become AB. The group's sample count is
      // even for any channel count, so s + 1 stays inside the group.
      for (size_t s = 0; s < n; s += 2)
        low[s / 2] = static_cast<uint8_t>((in[3 * s + 2] & kUpperNibble) | (in[3 * (s + 1) + 2] >> 4));
    }
  }
}

void DvdLpcmToRaw(const uint8_t* carried, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out) {
  size_t inGroup = LpcmGroupBytes(channels, bitsPerSample), outGroup = RawGroupBytes(channels, bitsPerSample);
  size_t groups = size / inGroup;
  out.resize(groups * outGroup);
  if (bitsPerSample == 16) {
    std::memcpy(out.data(), carried, out.size());
    return;
  }
  size_t n = LpcmGroupSamples(channels);
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* in = carried + g * inGroup;
    uint8_t* o = out.data() + g * outGroup;
    const uint8_t* low = in + 2 * n;
    for (size_t s = 0; s < n; ++s) {
      o[3 * s] = in[2 * s];
      o[3 * s + 1] = in[2 * s + 1];
      // Undoes the packing: AB gives A0 for the even sample and B0 for the odd one, leaving the
      // low 4 bits zero.
      o[3 * s + 2] = bitsPerSample == 24 ? low[s]
                                         : static_cast<uint8_t>(s % 2 == 0 ? (low[s / 2] & kUpperNibble) : (low[s / 2] << 4));
    }
  }
}

void SwapSampleBytes(const uint8_t* in, size_t size, int bitsPerSample, std::vector<uint8_t>& out) {
  size_t b = RawSampleBytes(bitsPerSample);
  // Bytes after the last whole sample are dropped. `out` must not be the vector behind `in`, since
  // it is resized before the reading.
  size_t n = size / b * b;
  out.resize(n);
  for (size_t i = 0; i < n; i += b)
    for (size_t k = 0; k < b; ++k) out[i + k] = in[i + b - 1 - k];
}

// Returns only the samples of groups completed by this call, as raw_ is refilled each time. For
// 24-bit stereo, with groups of 12 bytes, a piece of 30 bytes converts 24 and keeps 6, and the
// next 6 bytes complete a group.
const std::vector<uint8_t>& LpcmUngrouper::Add(const uint8_t* data, size_t size) {
  size_t group = LpcmGroupBytes(channels_, bits_);
  const uint8_t* src = data;
  size_t n = size;
  if (!carry_.empty()) {
    joined_.assign(carry_.begin(), carry_.end());
    joined_.insert(joined_.end(), data, data + size);
    src = joined_.data();
    n = joined_.size();
  }
  size_t whole = n / group * group;
  DvdLpcmToRaw(src, whole, channels_, bits_, raw_);
  // `src` points at `data` or joined_, never at carry_, so carry_ can be overwritten from it.
  carry_.assign(src + whole, src + n);
  return raw_;
}

// The ungrouper gets the carried sample size, while wavBits_ is what the file holds: 20-bit input
// is written as 24-bit samples.
WavWriter::WavWriter(OutputFile& file, int sampleRate, int channels, int bitsPerSample)
    : file_(file), sampleRate_(sampleRate), channels_(channels), wavBits_(bitsPerSample == 16 ? 16 : 24),
      ungroup_(channels, bitsPerSample) {
  WriteHeader(0, false);
}

void WavWriter::WriteHeader(uint32_t dataBytes, bool patch) {
  uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header plus the samples.
  PutLe32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, kWaveFormatPcm);
  PutLe16(h + 22, static_cast<uint16_t>(channels_));
  PutLe32(h + 24, static_cast<uint32_t>(sampleRate_));
  // Bytes of one sample period: 24-bit stereo gives 6, so at 48000 Hz the byte rate is 288000.
  uint16_t align = static_cast<uint16_t>(channels_ * wavBits_ / 8);
  PutLe32(h + 28, static_cast<uint32_t>(sampleRate_) * align);
  PutLe16(h + 32, align);
  PutLe16(h + 34, static_cast<uint16_t>(wavBits_));
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataBytes);
  // The patch overwrites the header at offset 0 in place; the first call writes it in sequence, so
  // that the samples follow at byte 44.
  if (patch)
    file_.WriteAt(0, h, sizeof h);
  else
    file_.Write(h, sizeof h);
}

void WavWriter::AddLpcm(const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& raw = ungroup_.Add(data, size);
  // A piece too small to complete a group yields nothing yet; its bytes wait in the ungrouper.
  if (raw.empty()) return;
  SwapSampleBytes(raw.data(), raw.size(), wavBits_, scratch_);
  file_.Write(scratch_.data(), scratch_.size());
  dataBytes_ += scratch_.size();
}

// The sizes are 32-bit fields, so a larger count is capped such that adding 36 in WriteHeader
// cannot wrap round. Bytes of an unfinished group are not written.
void WavWriter::Finish() { WriteHeader(static_cast<uint32_t>(std::min<uint64_t>(dataBytes_, 0xFFFFFFFFu - 36)), true); }

}  // namespace qelps::tool
