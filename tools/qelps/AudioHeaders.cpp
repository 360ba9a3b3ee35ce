#include "AudioHeaders.h"

#include "BitReader.h"

namespace qelps::tool {

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index] (ISO/IEC 11172-3, 13818-3).
constexpr int kMpegBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};

// A/52 nominal bit rates by frmsizecod / 2.
constexpr int kAc3Bitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kAc3AcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

constexpr int kDtsRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
constexpr int kDtsBitrates[32] = {32,  56,   64,   96,   112,  128,  192,  224,  256,  320,  384,
                                  448, 512,  576,  640,  768,  960,  1024, 1152, 1280, 1344, 1408,
                                  1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,    0,    0};
constexpr int kDtsAmodeChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

constexpr int kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                16000, 12000, 11025, 8000,  7350,  0,     0,     0};
constexpr int kAdtsChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

}  // namespace

std::string MpegAudioHeader::VersionName() const {
  return version == 3 ? "MPEG-1" : version == 2 ? "MPEG-2" : "MPEG-2.5";
}

bool ParseMpegAudioHeader(const uint8_t* p, size_t avail, MpegAudioHeader& h) {
  if (avail < 4) return false;
  uint32_t w = ReadBe32(p);
  if ((w & 0xFFE00000u) != 0xFFE00000u) return false;
  int version = (w >> 19) & 3, layerBits = (w >> 17) & 3, bri = (w >> 12) & 15, sri = (w >> 10) & 3;
  if (version == 1 || layerBits == 0 || bri == 0 || bri == 15 || sri == 3 || (w & 3) == 2) return false;
  h.word = w;
  h.version = version;
  h.layer = 4 - layerBits;
  h.bitrateIndex = bri;
  h.bitrateKbps = kMpegBitrates[version == 3 ? 0 : 1][h.layer - 1][bri];
  h.sampleRate = kMpeg1Rates[sri] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  h.padding = (w >> 9) & 1;
  h.mode = (w >> 6) & 3;
  h.channels = h.mode == 3 ? 1 : 2;
  uint32_t br = static_cast<uint32_t>(h.bitrateKbps) * 1000u, sr = static_cast<uint32_t>(h.sampleRate);
  if (h.layer == 1) {
    h.frameBytes = (12u * br / sr + h.padding) * 4u;
    h.samplesPerFrame = 384;
  } else if (h.layer == 3 && version != 3) {
    h.frameBytes = 72u * br / sr + h.padding;
    h.samplesPerFrame = 576;
  } else {
    h.frameBytes = 144u * br / sr + h.padding;
    h.samplesPerFrame = 1152;
  }
  return true;
}

bool ParseAc3Header(const uint8_t* p, size_t avail, Ac3Header& h) {
  if (avail < 8 || p[0] != 0x0B || p[1] != 0x77) return false;
  h.bsid = p[5] >> 3;
  if (h.bsid > 10) {
    // E-AC-3: frame size in 16-bit words minus one in bytes 2-3.
    if (h.bsid > 16) return false;
    h.frameBytes = ((((p[2] & 0x07u) << 8) | p[3]) + 1u) * 2u;
    h.fscod = p[4] >> 6;
    h.sampleRate = h.fscod == 0 ? 48000 : h.fscod == 1 ? 44100 : h.fscod == 2 ? 32000 : 0;
    return true;
  }
  h.fscod = p[4] >> 6;
  h.frmsizecod = p[4] & 0x3F;
  if (h.fscod == 3 || h.frmsizecod > 37) return false;
  int t = kAc3Bitrates[h.frmsizecod / 2];
  int shift = h.bsid > 8 ? h.bsid - 8 : 0;
  h.bitrateKbps = t >> shift;
  h.sampleRate = (h.fscod == 0 ? 48000 : h.fscod == 1 ? 44100 : 32000) >> shift;
  h.frameBytes = h.fscod == 0   ? 4u * t
                 : h.fscod == 1 ? 2u * (t * 320u / 147u + (h.frmsizecod & 1u))
                                : 6u * t;
  BitReader r(p + 6, avail - 6);
  h.acmod = static_cast<int>(r.Read(3));
  if ((h.acmod & 1) && h.acmod != 1) r.Skip(2);  // cmixlev
  if (h.acmod & 4) r.Skip(2);                   // surmixlev
  if (h.acmod == 2) r.Skip(2);                  // dsurmod
  h.lfe = static_cast<int>(r.Read(1));
  h.channels = kAc3AcmodChannels[h.acmod] + h.lfe;
  return true;
}

bool ParseDtsHeader(const uint8_t* p, size_t avail, DtsHeader& h) {
  if (avail < 12 || ReadBe32(p) != 0x7FFE8001u) return false;
  BitReader r(p + 4, avail - 4);
  r.Skip(1 + 5 + 1);  // frame type, deficit samples, CRC flag
  int nblks = static_cast<int>(r.Read(7));
  uint32_t fsize = r.Read(14);
  h.amode = static_cast<int>(r.Read(6));
  h.sfreqCode = static_cast<int>(r.Read(4));
  h.rateCode = static_cast<int>(r.Read(5));
  r.Skip(5 + 3 + 1 + 1);  // mix, dynf, timef, auxf, hdcd; ext audio id, ext audio, aspf
  int lff = static_cast<int>(r.Read(2));
  if (fsize < 95 || nblks < 5) return false;
  h.frameBytes = fsize + 1;
  h.samplesPerFrame = (nblks + 1) * 32;
  h.sampleRate = kDtsRates[h.sfreqCode];
  h.bitrateKbps = kDtsBitrates[h.rateCode];
  h.channels = (h.amode < 16 ? kDtsAmodeChannels[h.amode] : 0) + (lff == 1 || lff == 2 ? 1 : 0);
  return true;
}

bool IsOtherDtsSync(const uint8_t* p, size_t avail) {
  if (avail < 6) return false;
  uint32_t w = ReadBe32(p);
  uint16_t next = ReadBe16(p + 4);
  return w == 0xFE7F0180u                                  // 16-bit little-endian
         || (w == 0x1FFFE800u && (next & 0xFC00) == 0x0400)  // 14-bit big-endian
         || (w == 0xFF1F00E8u && (next & 0x00FC) == 0x0004);  // 14-bit little-endian
}

bool ParseAdtsHeader(const uint8_t* p, size_t avail, AdtsHeader& h) {
  if (avail < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
  BitReader r(p, avail);
  r.Skip(12 + 1 + 2 + 1);
  h.profile = static_cast<int>(r.Read(2));
  int sfi = static_cast<int>(r.Read(4));
  r.Skip(1);
  int cc = static_cast<int>(r.Read(3));
  r.Skip(4);
  h.frameBytes = r.Read(13);
  h.sampleRate = kAdtsRates[sfi];
  h.channels = kAdtsChannels[cc];
  return h.sampleRate != 0 && h.frameBytes >= 7;
}

}  // namespace qelps::tool
