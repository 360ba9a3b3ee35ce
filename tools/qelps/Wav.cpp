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

}  // namespace

WavInfo ReadWavHeader(const std::string& path, const uint8_t* data, size_t size) {
  WavInfo info;
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= size) {
    std::string id(reinterpret_cast<const char*>(data + pos), 4);
    uint32_t len = Le32(data + pos + 4);
    size_t body = pos + 8;
    if (id == "fmt ") {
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
      info.dataSize = std::min<size_t>(len, size - body);
      return info;
    }
    pos = body + len + (len & 1);
  }
  Fail(path, "WAV file has no data chunk");
}

size_t LpcmGroupSamples(int channels) {
  // Four interleaved samples with an even channel count (two periods of stereo), else two
  // whole periods.
  return channels % 2 == 0 ? 4 : 2 * static_cast<size_t>(channels);
}

size_t LpcmGroupBytes(int channels, int bitsPerSample) {
  if (bitsPerSample == 16) return 2 * static_cast<size_t>(channels);
  return LpcmGroupSamples(channels) * static_cast<size_t>(bitsPerSample) / 8;
}

void WavToDvdLpcm(const uint8_t* data, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out) {
  out.clear();
  if (bitsPerSample == 16) {
    size_t n = size / 2 * 2;
    out.resize(n);
    for (size_t i = 0; i < n; i += 2) {
      out[i] = data[i + 1];
      out[i + 1] = data[i];
    }
    return;
  }
  // 24 bits: per group of samples, their upper 16 bits first, then their low bytes.
  size_t n = LpcmGroupSamples(channels), inGroup = n * 3, groups = size / inGroup;
  out.resize(groups * inGroup);
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* in = data + g * inGroup;
    uint8_t* o = out.data() + g * inGroup;
    for (size_t s = 0; s < n; ++s) {
      o[2 * s] = in[3 * s + 2];
      o[2 * s + 1] = in[3 * s + 1];
      o[2 * n + s] = in[3 * s];
    }
  }
}

void DvdLpcmToWav(const uint8_t* data, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out) {
  out.clear();
  if (bitsPerSample == 16) {
    size_t n = size / 2 * 2;
    out.resize(n);
    for (size_t i = 0; i < n; i += 2) {
      out[i] = data[i + 1];
      out[i + 1] = data[i];
    }
    return;
  }
  size_t inGroup = LpcmGroupBytes(channels, bitsPerSample), groups = size / inGroup;
  size_t samples = LpcmGroupSamples(channels);
  out.resize(groups * samples * 3);
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* in = data + g * inGroup;
    uint8_t* o = out.data() + g * samples * 3;
    for (size_t s = 0; s < samples; ++s) {
      uint8_t low;
      if (bitsPerSample == 24) {
        low = in[2 * samples + s];
      } else {  // 20 bits: one byte holds the low nibbles of two samples
        uint8_t b = in[2 * samples + s / 2];
        low = static_cast<uint8_t>((s % 2 == 0) ? (b & 0xF0) : ((b & 0x0F) << 4));
      }
      o[3 * s] = low;
      o[3 * s + 1] = in[2 * s + 1];
      o[3 * s + 2] = in[2 * s];
    }
  }
}

WavWriter::WavWriter(const std::string& path, int sampleRate, int channels, int bitsPerSample)
    : file_(path), sampleRate_(sampleRate), channels_(channels), lpcmBits_(bitsPerSample),
      wavBits_(bitsPerSample == 16 ? 16 : 24) {
  WriteHeader(0);
}

void WavWriter::WriteHeader(uint32_t dataBytes) {
  uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, kWaveFormatPcm);
  PutLe16(h + 22, static_cast<uint16_t>(channels_));
  PutLe32(h + 24, static_cast<uint32_t>(sampleRate_));
  uint16_t align = static_cast<uint16_t>(channels_ * wavBits_ / 8);
  PutLe32(h + 28, static_cast<uint32_t>(sampleRate_) * align);
  PutLe16(h + 32, align);
  PutLe16(h + 34, static_cast<uint16_t>(wavBits_));
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataBytes);
  file_.Write(h, sizeof h);
}

void WavWriter::AddLpcm(const uint8_t* data, size_t size) {
  carry_.insert(carry_.end(), data, data + size);
  size_t group = LpcmGroupBytes(channels_, lpcmBits_);
  size_t whole = group ? carry_.size() / group * group : 0;
  if (whole == 0) return;
  DvdLpcmToWav(carry_.data(), whole, channels_, lpcmBits_, scratch_);
  file_.Write(scratch_.data(), scratch_.size());
  dataBytes_ += scratch_.size();
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(whole));
}

void WavWriter::Finish() {
  file_.Seek(0);
  WriteHeader(static_cast<uint32_t>(dataBytes_));
  file_.Close();
}

}  // namespace qelps::tool
