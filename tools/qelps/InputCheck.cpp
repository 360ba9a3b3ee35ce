/*
 * Decides whether an elementary stream can be multiplexed and works out what must go with it:
 * payload range, unit boundaries, timing, format block and description. CheckInput turns away
 * empty inputs and pipes that would have to be read twice, then hands one AcceptedInput and the
 * input window to the check for the stream type, which fills the record or ends in Fail. The audio
 * frame checks search for a first header and then walk from frame to frame, as each header tells
 * where the next begins. The video checks search for start codes, and LPCM needs only arithmetic
 * on its size.
 */
#include "InputCheck.h"

#include <cmath>
#include <numeric>
#include <tuple>
#include <cstdio>

#include "AudioHeaders.h"
#include "SubTimes.h"
#include "ToolError.h"
#include "Wav.h"
#include "qelps/AudioFormatBlock.h"
#include "syntax/AudioCodecs.h"
#include "syntax/CId3Tag.h"
#include "syntax/CSubpictureUnitHeader.h"
#include "syntax/StreamIds.h"
#include "syntax/TVideoSequenceHeader.h"
#include "syntax/VideoHeaderBytes.h"

namespace qelps::tool {

namespace {

// Goes into extType for Layer III; Layer II leaves it 0, and MPEG-4 video uses 1.
constexpr int kExtTypeLayer3 = 2;
// Samples per channel: one unit lasts 80 / 48000 s, about 1.667 ms, at 48 kHz.
constexpr size_t kLpcmSamplesPerUnit = 80;
constexpr int kMinAc3Frames = 4;
constexpr size_t kWavHeadBytes = 1 << 20;  // chunks before the data chunk  // the multiplexer reads three frames ahead to learn the format

// Fills the block sent with the audio. The caller chooses what `channels` means: for AC-3 it is a
// code, not a count.
void SetFormatBlock(AcceptedInput& a, uint16_t tag, int channels, int rate, uint32_t bytesPerSecond, int align,
                    int bits) {
  TAudioFormatBlock block;
  block.formatTag = tag;
  block.channels = static_cast<uint16_t>(channels);
  block.samplesPerSec = static_cast<uint32_t>(rate);
  block.avgBytesPerSec = bytesPerSecond;
  block.blockAlign = static_cast<uint16_t>(align);
  block.bitsPerSample = static_cast<uint16_t>(bits);
  block.extraSize = 0;
  // Write fills a fixed array in AcceptedInput, so a block of another size has to stop the build,
  // not overrun the array.
  static_assert(TAudioFormatBlock::kSize == std::tuple_size_v<decltype(a.formatBlock)>);
  block.Write(a.formatBlock.data());
}

// Starts with a space so that it can be appended straight to a message.
std::string At(uint64_t offset) { return " at byte " + std::to_string(offset); }

// Six significant digits without trailing zeros: 25 gives "25" and 30000/1001 gives "29.97".
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Header bytes handed to the frame header parsers (they read no further).
constexpr size_t kHeaderBytes = 32;
// A sequence header's fields through its VBV buffer size: picture size, aspect, frame rate
// and bit rate among them.
constexpr size_t kSequenceSizeRateBytes = 8;
// Bytes handed to the video object layer reader (quantiser matrices included) and to the
// VOP and GOV header readers.
constexpr size_t kVolBytes = 1024;
constexpr size_t kVopHeaderBytes = 16;

// The bytes taken by a leading ID3v2 tag. The frame search starts behind it, so that tag data such
// as a picture cannot pass for a frame header.
size_t SkipId3(InputWindow& w) {
  size_t n = 0;
  const uint8_t* d = w.At(0, CId3Tag::kHeaderBytes, n);
  return CId3Tag::Version2Bytes(d, n);
}

// Trailing tags and zero padding after the last frame are not audio.
bool IsTrailer(InputWindow& w, uint64_t off) {
  uint64_t n = w.Size();
  size_t tagBytes = 0;
  const uint8_t* tag = w.At(off, CId3Tag::kVersion1Bytes, tagBytes);
  // An ID3v1 tag counts only when it is exactly what remains of the file.
  if (n - off == CId3Tag::kVersion1Bytes && CId3Tag::IsVersion1(tag, tagBytes)) return true;
  // Goes through the rest window by window, as it may be longer than one window; the first byte
  // that is not zero settles that this is no trailer.
  for (uint64_t pos = off; pos < n;) {
    size_t avail = 0;
    const uint8_t* p = w.At(pos, InputWindow::kWindowBytes, avail);
    if (avail == 0) break;
    for (size_t i = 0; i < avail; ++i)
      if (p[i] != 0) return false;
    pos += avail;
  }
  return true;
}

// Parses a header at pos. Near the end of the input the window gives fewer bytes, and the parser
// is told how many.
template <class Header, class Parse>
bool HeaderAt(InputWindow& w, uint64_t pos, Header& h, Parse parse) {
  size_t avail = 0;
  const uint8_t* p = w.At(pos, kHeaderBytes, avail);
  return parse(p, avail, h);
}

// Finds the first frame, then walks the whole file and records each frame as a unit. Version,
// layer and sample rate must stay those of the first frame, because one format block and one unit
// duration describe the whole stream.
void CheckMpegAudio(AcceptedInput& a, InputWindow& w) {
  const std::string& path = a.spec.path;
  uint64_t n = w.Size();
  uint64_t pos = SkipId3(w);
  MpegAudioHeader first;
  // The first header counts when the next frame starts where it says (or the data ends).
  auto confirmed = [&](uint64_t at) {
    MpegAudioHeader next;
    // Parses into the outer `first`, so when the search stops at pos, `first` is the header found
    // there.
    if (!HeaderAt(w, at, first, ParseMpegAudioHeader)) return false;
    uint64_t nx = at + first.frameBytes;
    // Guards against a chance sync pattern. At 192 kbit/s and 48 kHz a Layer II frame has 576
    // bytes, so a candidate at byte 100 needs a matching header at byte 676. A file too short to
    // hold that next header is accepted on the first alone.
    return nx + 4 > n || (HeaderAt(w, nx, next, ParseMpegAudioHeader) && next.version == first.version &&
                          next.layer == first.layer && next.sampleRate == first.sampleRate);
  };
  while (pos + 4 <= n && !confirmed(pos)) ++pos;
  // The search ran out of data, so `first` is not to be used: this test has to precede the ones
  // below.
  if (pos + 4 > n) Fail(path, "no MPEG audio frame header found");
  if (!first.IsMpeg1())
    Fail(path, first.VersionName() + " audio at " + std::to_string(first.sampleRate) +
                   " Hz: only MPEG-1 audio (32, 44.1 or 48 kHz) can be multiplexed");
  if (first.layer == 1) Fail(path, "MPEG-1 Layer I audio: only Layer II, or Layer III at one bit rate, can be multiplexed");
  a.payloadOffset = pos;
  uint64_t end = pos;
  while (pos + 4 <= n) {
    MpegAudioHeader h;
    if (!HeaderAt(w, pos, h, ParseMpegAudioHeader)) {
      // Reached only where no header parses: a tag or padding ends the walk normally, while other
      // bytes are damage.
      if (IsTrailer(w, pos)) break;
      Fail(path, "damaged MPEG audio: no frame header" + At(pos) + " (the multiplexer would merge the bytes into the previous frame)");
    }
    if (h.version != first.version || h.layer != first.layer || h.sampleRate != first.sampleRate)
      Fail(path, "the stream changes to " + h.VersionName() + " Layer " + std::to_string(h.layer) + " " +
                     std::to_string(h.sampleRate) + " Hz" + At(pos) + ": the multiplexer would merge those frames");
    // Only Layer III is held to one bit rate. Layer II frames may differ in it, as each one's size
    // comes from its own header.
    if (first.layer == 3 && h.bitrateIndex != first.bitrateIndex)
      Fail(path, "MPEG-1 Layer III with a variable bit rate (" + std::to_string(first.bitrateKbps) + " kbit/s, then " +
                     std::to_string(h.bitrateKbps) + " kbit/s" + At(pos) + "): only Layer III at one bit rate can be multiplexed");
    // A last frame cut short is reported and not refused: a 576-byte frame with 200 bytes present
    // sets bytesLeftOut to 200.
    if (pos + h.frameBytes > n) {
      a.bytesLeftOut = n - pos;
      a.leftOutReason = "an incomplete last frame";
      break;
    }
    a.units.push_back({pos, h.frameBytes});
    pos += h.frameBytes;
    end = pos;
  }
  // Ends with the last whole frame, so neither a trailer nor a partial frame is sent.
  a.payloadSize = end - a.payloadOffset;
  a.sampleRate = first.sampleRate;
  a.channels = first.channels;
  a.bitsPerSample = 16;
  // Layers II and III both hold 1152 samples in an MPEG-1 frame: at 48 kHz that is 24 ms, or 2160
  // ticks of the 90 kHz clock.
  a.unitMs = 1152.0 * 1000.0 / first.sampleRate;
  a.unitTicks = 1152.0 * 90000.0 / first.sampleRate;
  a.extType = first.layer == 3 ? kExtTypeLayer3 : 0;
  // Times 125 turns kbit/s into bytes per second: 192 kbit/s gives 24000. For Layer II at varying
  // rates this is the first frame's rate.
  SetFormatBlock(a, first.layer == 3 ? kAudioTagMpegLayer3 : kAudioTagMpeg, first.channels, first.sampleRate,
                 static_cast<uint32_t>(first.bitrateKbps) * 125u, 1, 16);
  a.description = "MPEG-1 Layer " + std::string(first.layer == 2 ? "II" : "III") + ", " +
                  std::to_string(first.sampleRate) + " Hz, " + std::to_string(first.channels) + " ch, " +
                  std::to_string(first.bitrateKbps) + " kbit/s";
}

// Same search and walk as for MPEG audio, with the limits tested on every frame, the first
// included. The search takes any parsable AC-3 variant, so that an unsupported one is refused by
// name and not as a file without headers.
void CheckAc3(AcceptedInput& a, InputWindow& w) {
  const std::string& path = a.spec.path;
  uint64_t n = w.Size();
  uint64_t pos = 0;
  Ac3Header first;
  auto confirmed = [&](uint64_t at) {
    // A frame size below 8, the least the walk needs for a header, is taken as a false match.
    if (!HeaderAt(w, at, first, ParseAc3Header) || first.frameBytes < 8) return false;
    uint64_t nx = at + first.frameBytes;
    size_t avail = 0;
    const uint8_t* next = w.At(nx, 2, avail);
    // Only the next sync word is checked here; whether that frame fits the first is left to the
    // walk.
    return nx + 2 > n || IsAc3Sync(next, avail);
  };
  while (pos + 8 <= n && !confirmed(pos)) ++pos;
  if (pos + 8 > n) Fail(path, "no AC-3 frame header found");
  a.payloadOffset = pos;
  uint64_t end = pos;
  while (pos + 8 <= n) {
    Ac3Header h;
    if (!HeaderAt(w, pos, h, ParseAc3Header)) {
      if (IsTrailer(w, pos)) break;
      Fail(path, "damaged AC-3: no frame header" + At(pos));
    }
    // The order matters: a bsid above 10 also exceeds 8, so E-AC-3 must be ruled out before the
    // reduced-rate test to get its own message.
    if (h.bsid > 10)
      Fail(path, "E-AC-3 (bsid " + std::to_string(h.bsid) + ")" + (pos == a.payloadOffset ? "" : At(pos)) +
                     ": only AC-3 can be multiplexed");
    if (h.bsid > 8)
      Fail(path, "AC-3 at a reduced sample rate (bsid " + std::to_string(h.bsid) + "): only 48 kHz AC-3 can be multiplexed");
    // In the AC-3 header, fscod 0 stands for 48 kHz. This is what makes the fixed unit times
    // further down correct.
    if (h.fscod != 0)
      Fail(path, "AC-3 at " + std::to_string(h.sampleRate) + " Hz" + (pos == a.payloadOffset ? "" : At(pos)) +
                     ": only 48 kHz AC-3 can be multiplexed");
    if (h.acmod == 0) Fail(path, "dual-mono AC-3 (1+1): the multiplexer cannot learn its format and would drop it");
    if (h.acmod != first.acmod)
      Fail(path, "the AC-3 channel mode changes" + At(pos) + ": the multiplexer would merge those frames");
    if (pos + h.frameBytes > n) {
      a.bytesLeftOut = n - pos;
      a.leftOutReason = "an incomplete last frame";
      break;
    }
    a.units.push_back({pos, h.frameBytes});
    pos += h.frameBytes;
    end = pos;
  }
  // Counted after the walk, so an incomplete last frame does not help: three whole frames and a
  // part of a fourth are refused.
  if (a.units.size() < kMinAc3Frames)
    Fail(path, "only " + std::to_string(a.units.size()) + " AC-3 frames: the multiplexer needs at least 4 to learn the format");
  a.payloadSize = end - a.payloadOffset;
  a.sampleRate = first.sampleRate;
  a.channels = first.channels;
  // An AC-3 frame holds 1536 samples: at 48 kHz 32 ms, or 2880 ticks at 90 kHz.
  a.unitMs = 32.0;
  a.unitTicks = 2880.0;
  // The multiplexer keeps a channel code of its own in the block: acmod 3 and 4 swap.
  static constexpr int kChannelCode[8] = {0, 1, 2, 4, 3, 5, 6, 7};
  // The block gets the code while a.channels keeps the real count: acmod 3 is written as 4, acmod
  // 2 stays 2.
  SetFormatBlock(a, kAudioTagAc3, kChannelCode[first.acmod], first.sampleRate,
                 static_cast<uint32_t>(first.bitrateKbps) * 125u, 1, 0);
  a.description = "AC-3, " + std::to_string(first.sampleRate) + " Hz, " + std::to_string(first.channels) + " ch, " +
                  std::to_string(first.bitrateKbps) + " kbit/s";
}

// Walks DTS frames like the other audio checks, but takes the first header that parses without
// looking for a second one to confirm it.
void CheckDts(AcceptedInput& a, InputWindow& w) {
  const std::string& path = a.spec.path;
  uint64_t n = w.Size();
  {
    size_t avail = 0;
    const uint8_t* d = w.At(0, kHeaderBytes, avail);
    // Looked for at the very start only, before the search, which would otherwise end in a message
    // that no header was found.
    if (IsOtherDtsSync(d, avail))
      Fail(path, "DTS in 14-bit or little-endian form: only 16-bit big-endian DTS can be multiplexed");
  }
  uint64_t pos = 0;
  DtsHeader first;
  while (pos + kDtsHeaderBytes <= n && !HeaderAt(w, pos, first, ParseDtsHeader)) ++pos;
  if (pos + kDtsHeaderBytes > n) Fail(path, "no DTS frame header found");
  // A sampleRate of 0 is a reserved code in the header and is worded as such, not as "0 Hz".
  if (first.sampleRate != 48000)
    Fail(path, "DTS at " + (first.sampleRate ? std::to_string(first.sampleRate) + " Hz" : std::string("a reserved sample rate")) +
                   ": only 48 kHz DTS can be multiplexed");
  a.payloadOffset = pos;
  uint64_t end = pos;
  while (pos + kDtsHeaderBytes <= n) {
    DtsHeader h;
    if (!HeaderAt(w, pos, h, ParseDtsHeader)) {
      if (IsTrailer(w, pos)) break;
      Fail(path, "damaged DTS: no frame header" + At(pos));
    }
    if (pos + h.frameBytes > n) {
      a.bytesLeftOut = n - pos;
      a.leftOutReason = "an incomplete last frame";
      break;
    }
    a.units.push_back({pos, h.frameBytes});
    pos += h.frameBytes;
    end = pos;
  }
  a.payloadSize = end - a.payloadOffset;
  a.sampleRate = first.sampleRate;
  a.channels = first.channels;
  // For 512 samples per frame at 48 kHz this gives 10.667 ms.
  a.unitMs = first.samplesPerFrame * 1000.0 / first.sampleRate;
  // Works out to 960 ticks at 48 kHz, the length of 512 samples; unlike unitMs it does not follow
  // samplesPerFrame.
  a.unitTicks = 46080000.0 / first.sampleRate;
  SetFormatBlock(a, kAudioTagDts, first.channels, first.sampleRate, static_cast<uint32_t>(first.bitrateKbps) * 125u, 1, 0);
  // A header may give no bit rate as a number; it then reads 0 and is left out of the text.
  a.description = "DTS, " + std::to_string(first.sampleRate) + " Hz, " + std::to_string(first.channels) + " ch" +
                  (first.bitrateKbps ? ", " + std::to_string(first.bitrateKbps) + " kbit/s" : std::string());
}

// Raw samples have no headers to check, so this tests the format held in the spec and computes
// sizes. A WAV header is read here only to find where its samples lie. No units are recorded, so
// the duration is set here too.
void CheckLpcm(AcceptedInput& a, InputWindow& w) {
  const InputSpec& s = a.spec;
  const LpcmFormat& f = s.lpcm;
  if (f.sampleRate != 48000 && f.sampleRate != 96000)
    Fail(s.path, "LPCM at " + std::to_string(f.sampleRate) + " Hz: only 48000 or 96000 Hz can be multiplexed");
  if (f.channels < 1 || f.channels > 8)
    Fail(s.path, "LPCM with " + std::to_string(f.channels) + " channels: 1 to 8 can be multiplexed");
  // 20-bit samples are accepted from raw input only.
  bool bitsOk = s.wav ? (f.bitsPerSample == 16 || f.bitsPerSample == 24)
                      : (f.bitsPerSample == 16 || f.bitsPerSample == 20 || f.bitsPerSample == 24);
  if (!bitsOk)
    Fail(s.path, "LPCM with " + std::to_string(f.bitsPerSample) + " bits per sample: " +
                     (s.wav ? "16 or 24" : "16, 20 or 24") + " can be multiplexed");
  uint64_t offset = 0, bytes = w.Size();
  if (s.wav) {
    size_t avail = 0;
    // The data chunk need not come first, so the reader gets up to 1 MiB in which to find it.
    const uint8_t* head = w.At(0, kWavHeadBytes, avail);
    WavInfo info = ReadWavHeader(s.path, head, avail, w.Size());
    offset = info.dataOffset;
    bytes = info.dataSize;
  }
  // Samples in the input take 2 bytes (16 bits) or 3 (20 and 24 bits), WAV and raw alike.
  uint64_t unitBytes = kLpcmSamplesPerUnit * static_cast<uint64_t>(f.channels) * RawSampleBytes(f.bitsPerSample);
  // Integer division rounds down to whole units. Stereo 16-bit has 80 * 2 * 2 = 320 bytes per
  // unit, so 1000 bytes hold 3 units, or 960 bytes, and 40 are left over.
  uint64_t whole = bytes / unitBytes * unitBytes;
  if (whole == 0) Fail(s.path, "LPCM shorter than one 80-sample unit (" + std::to_string(unitBytes) + " bytes)");
  a.payloadOffset = offset;
  // Still counts the leftover bytes, which bytesLeftOut reports separately.
  a.payloadSize = bytes;
  a.bytesLeftOut = bytes - whole;
  // Set even when nothing is left over; bytesLeftOut tells whether it applies.
  a.leftOutReason = "less than one 80-sample unit";
  a.sampleRate = f.sampleRate;
  a.channels = f.channels;
  a.bitsPerSample = f.bitsPerSample;
  // At 96 kHz this is 0.833 ms, half the 48 kHz value, while unitTicks below stays at 150 for
  // both.
  a.unitMs = kLpcmSamplesPerUnit * 1000.0 / f.sampleRate;
  // The multiplexer times LPCM units as at 48 kHz whatever the rate.
  a.unitTicks = 7200000.0 / 48000.0;
  int align = f.bitsPerSample * f.channels / 8;
  // Bytes per second from the packed sample size: stereo 16-bit at 48 kHz has align 4 and gives
  // 192000.
  SetFormatBlock(a, kAudioTagLpcm, f.channels, f.sampleRate, static_cast<uint32_t>(align) * static_cast<uint32_t>(f.sampleRate),
                 align, f.bitsPerSample);
  a.description = "LPCM, " + std::to_string(f.sampleRate) + " Hz, " + std::to_string(f.channels) + " ch, " +
                  std::to_string(f.bitsPerSample) + " bit" + (s.wav ? " (from WAV)" : "");
  // From whole units only: the 3 units of 320 bytes above last 5 ms at 48 kHz.
  a.durationMs = static_cast<double>(whole) / static_cast<double>(unitBytes) * a.unitMs;
}

// The start code at p, or 0.
uint32_t CodeAt(InputWindow& w, uint64_t p) {
  // Fewer than four bytes may remain at the end of the input, so the available count goes along to
  // StartCodeAt.
  size_t avail = 0;
  const uint8_t* d = w.At(p, mpeg12::kStartCodeBytes, avail);
  return StartCodeAt(d, avail);
}

// Reads only as far as the first picture header, so it also works on a pipe. The picture size,
// rate and first temporal reference come from there; no units are cut, and the duration therefore
// stays 0.
void CheckMpeg12Video(AcceptedInput& a, InputWindow& w) {
  const std::string& path = a.spec.path;
  constexpr uint64_t kCode = mpeg12::kStartCodeBytes;
  uint64_t pos = 0;
  while (CodeAt(w, pos) != mpeg12::kSequenceHeaderCode) {
    // Byte gives a negative value past the end. Testing the byte behind the 4 code bytes and 8
    // field bytes ends the search on a pipe too, where no size is used.
    if (w.Byte(pos + kCode + kSequenceSizeRateBytes) < 0) Fail(path, "no MPEG video sequence header found");
    ++pos;
  }
  size_t avail = 0;
  const uint8_t* h = w.At(pos + kCode, kSequenceSizeRateBytes, avail);
  mpeg12::TSequenceHeader header;
  if (avail < kSequenceSizeRateBytes || !ReadSequenceHeaderBytes(h, avail, header))
    Fail(path, "no MPEG video sequence header found");
  a.width = static_cast<int>(header.horizontalSize);
  a.height = static_cast<int>(header.verticalSize);
  const int rateCode = static_cast<int>(header.frameRateCode);
  const TFrameRate rate = TFrameRate::OfCode(rateCode);
  // Must come before the division below, as an unknown code gives no usable fraction.
  if (!rate.Known())
    Fail(path, "MPEG video with frame_rate_code " + std::to_string(rateCode) + ": no frame rate to time the pictures");
  if (a.width == 0 || a.height == 0) Fail(path, "MPEG video sequence header with a zero picture size");
  // For 30000/1001 this is 29.97 fps and 33.367 ms per picture.
  a.frameRate = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
  a.unitMs = 1000.0 / a.frameRate;
  // An extension start code right after the header makes it MPEG-2.
  const uint64_t after = pos + kCode + kSequenceSizeRateBytes;
  bool mpeg2 = false;
  // Two quantiser matrices of 64 bytes each may stand between the header and the next start code,
  // so the search allows 256 bytes. The first code found decides: anything but an extension means
  // MPEG-1.
  for (uint64_t p = after; p < after + 256 && w.Byte(p + kCode - 1) >= 0; ++p) {
    if (const uint32_t code = CodeAt(w, p)) {
      mpeg2 = code == mpeg12::kExtensionStartCode;
      break;
    }
  }
  // The first picture's temporal reference: the multiplexer starts every stream at its time.
  for (uint64_t p = after; w.Byte(p + kCode + 1) >= 0; ++p) {
    if (CodeAt(w, p) == mpeg12::kPictureStartCode) {
      // The temporal reference is the first 10 bits after the start code, so two bytes are enough.
      // If no picture is found, the field keeps its 0.
      const uint8_t* d = w.At(p + kCode, 2, avail);
      mpeg12::TPictureHeader picture;
      if (ReadPictureHeaderBytes(d, avail, picture)) a.firstTemporalReference = static_cast<int>(picture.temporalReference);
      break;
    }
  }
  a.payloadOffset = 0;
  a.payloadSize = w.Seekable() ? w.Size() : 0;
  a.description = std::string(mpeg2 ? "MPEG-2" : "MPEG-1") + " video, " + std::to_string(a.width) + "x" +
                  std::to_string(a.height) + ", " + Num(a.frameRate) + " fps";
}

// One pass over the file does three jobs: it cuts the stream into units with one VOP each, reads
// size and rate from the first layer header, and times the first VOPs when that header gives no
// fixed rate.
void CheckMpeg4Video(AcceptedInput& a, InputWindow& w) {
  const std::string& path = a.spec.path;
  uint64_t n = w.Size();
  // Cut into pictures: every start code after a VOP's start opens the next unit.
  bool sequenceSeen = false, volSeen = false, vopInUnit = false;
  uint64_t unitStart = 0;
  int timeResolution = 0, fixedIncrement = 0, incrementBits = 0;
  bool fixedRate = false;
  // Without a fixed VOP rate the multiplexer times the stream by the step between its first
  // VOPs' own times (modulo_time_base and vop_time_increment): the same step is found here.
  constexpr int kStepVops = 4;
  int vopsTimed = 0;
  int64_t firstTime = 0, step = 0;
  mpeg4::CVopClock clock;
  constexpr uint64_t kCode = mpeg4::kStartCodeBytes;
  for (uint64_t p = 0; p + kCode <= n; ++p) {
    // The last prefix byte: where the byte two ahead is above it, no start code begins at p,
    // p + 1 or p + 2.
    if (w.Byte(p + 2) > kStartCodePrefix[2]) {
      // With the loop's own increment this moves on by three bytes.
      p += 2;
      continue;
    }
    const uint32_t code = CodeAt(w, p);
    if (code == 0) continue;
    // A unit closes at the first start code after its VOP, so headers go with the picture that
    // follows them. The first unit starts at byte 0 and holds everything ahead of the first VOP's
    // end.
    if (vopInUnit) {
      a.units.push_back({unitStart, static_cast<size_t>(p - unitStart)});
      unitStart = p;
      vopInUnit = false;
    }
    if (code == mpeg4::kVisualObjectSequenceStart) sequenceSeen = true;
    // Only the first layer header counts; later ones do not change the size or rate.
    if (mpeg4::IsVideoObjectLayer(code) && !volSeen) {
      volSeen = true;
      size_t avail = 0;
      const uint8_t* d = w.At(p + kCode, kVolBytes, avail);
      // A layer the reader cannot finish still gives the fields it read.
      mpeg4::TVideoObjectLayer vol;
      ReadVideoObjectLayerBytes(d, avail, vol);
      timeResolution = static_cast<int>(vol.timeResolution);
      fixedRate = vol.fixedVopRate;
      incrementBits = vol.timeIncrementBits;
      if (fixedRate) fixedIncrement = static_cast<int>(vol.fixedVopTimeIncrement);
      // Other shapes leave width and height at 0.
      if (vol.shape == mpeg4::kShapeRectangular) {
        a.width = static_cast<int>(vol.width);
        a.height = static_cast<int>(vol.height);
      }
    }
    // Worked out after the layer header is handled, since the time fields cannot be read without
    // its resolution and increment width. It turns false once four VOPs have been timed.
    const bool timing = volSeen && !fixedRate && timeResolution > 0 && vopsTimed < kStepVops;
    if (code == mpeg4::kGroupOfVopStart && timing) {
      size_t avail = 0;
      const uint8_t* d = w.At(p + kCode, kVopHeaderBytes, avail);
      mpeg4::TGroupOfVop gov;
      // Groups and VOPs reach the clock in stream order, so that a group's time is in place for
      // the VOPs after it.
      if (ReadGroupOfVopBytes(d, avail, gov)) clock.OnGroupOfVop(gov);
    }
    if (code == mpeg4::kVopStart) {
      // Judged at each VOP, so a sequence start code that comes only after the first picture does
      // not help.
      if (!sequenceSeen)
        Fail(path, "MPEG-4 video without a visual object sequence start code (00 00 01 B0) before its first picture: "
                   "the multiplexer would drop every picture");
      vopInUnit = true;
      if (timing) {
        size_t avail = 0;
        const uint8_t* header = w.At(p + kCode, kVopHeaderBytes, avail);
        mpeg4::TVopHeader vop;
        if (ReadVopHeaderBytes(header, avail, incrementBits, vop) && vop.timeRead) {
          const int64_t t = clock.OnVop(vop, static_cast<uint32_t>(timeResolution));
          if (vopsTimed++ == 0) firstTime = t;
          // VOPs may be coded out of display order, hence the absolute difference. The divisor
          // narrows down to the step: times 0, 3003, 1001, 2002 give 0, 3003, 1001, 1001, which at
          // a resolution of 30000 is 29.97 fps. The first VOP adds gcd(0, 0) = 0.
          step = std::gcd(step, t > firstTime ? t - firstTime : firstTime - t);
        }
      }
    }
    // Together with the loop's increment, the scan resumes right after the 4-byte start code.
    p += kCode - 1;
  }
  // No start code follows the last picture to close its unit, so the end of the file does.
  if (vopInUnit) a.units.push_back({unitStart, static_cast<size_t>(n - unitStart)});
  if (a.units.empty()) Fail(path, "no MPEG-4 picture (VOP) found");
  if (!volSeen) Fail(path, "MPEG-4 video without a video object layer header");
  // With no step found, as with a single VOP, a resolution of 1000 or more is paired with an
  // increment of 1000: 24000 gives 24 fps. A smaller one leaves 0 and leads to the 25 fps case
  // below.
  if (!fixedRate) fixedIncrement = step > 0 ? static_cast<int>(step) : timeResolution >= 1000 ? 1000 : 0;
  // Both values are needed for the division that follows; replacing the two together keeps it from
  // dividing by zero.
  if (timeResolution == 0 || fixedIncrement == 0) {
    std::fprintf(stderr, "qelps: note: %s: MPEG-4 video whose VOPs show no frame rate; the multiplexer times it at 25 fps\n",
                 path.c_str());
    timeResolution = 25;
    fixedIncrement = 1;
  }
  a.frameRate = static_cast<double>(timeResolution) / fixedIncrement;
  a.unitMs = 1000.0 / a.frameRate;
  a.extType = 1;
  a.payloadOffset = 0;
  a.payloadSize = n;
  a.durationMs = a.units.size() * a.unitMs;
  a.description = "MPEG-4 video, " + std::to_string(a.width) + "x" + std::to_string(a.height) + ", " + Num(a.frameRate) + " fps";
}

// Walks the units end to end, each header giving the size that leads to the next one. Unlike
// audio, a cut last unit is refused, and no trailing bytes are tolerated.
void CheckSubpicture(AcceptedInput& a, InputWindow& w) {
  const std::string& path = a.spec.path;
  uint64_t n = w.Size();
  uint64_t pos = 0;
  while (pos < n) {
    size_t avail = 0;
    const uint8_t* d = w.At(pos, CSubpictureUnitHeader::kBytes, avail);
    TSubpictureUnitHeader unit;
    if (!CSubpictureUnitHeader::Read(d, avail, unit)) Fail(path, "truncated subpicture unit" + At(pos));
    const size_t size = unit.size;
    if (!CSubpictureUnitHeader::IsPlausible(unit) || pos + size > n)
      Fail(path, "not a subpicture unit" + At(pos) + " (size " + std::to_string(size) + ", control offset " +
                     std::to_string(unit.controlOffset) + ")");
    a.units.push_back({pos, size});
    pos += size;
  }
  // The units carry no time of their own: the times come from the file beside them.
  if (a.spec.timesPath.empty())
    Fail(path, std::to_string(a.units.size()) +
                   " subpicture units without times: give their times with --sub-times FILE or in " +
                   SubTimesPathFor(path) + " (one line per unit: its time in milliseconds)");
  // The count goes along because there must be one time per unit, so the file can be read only
  // after the walk.
  a.unitTimesMs = ReadSubTimes(a.spec.timesPath, a.units.size());
  a.description = "DVD subpicture, " + std::to_string(a.units.size()) + " units";
}

}  // namespace

// Each check relies on the emptiness test here having been passed.
AcceptedInput CheckInput(const InputSpec& spec, InputWindow& w) {
  AcceptedInput a;
  a.spec = spec;
  if (w.Byte(0) < 0) Fail(spec.path, w.Seekable() ? "file is empty" : "the pipe gave no bytes");
  // Program streams are let through although they are refused below, so that a piped one gets the
  // advice to use remux and not the message about pipes.
  if (!w.Seekable() && spec.type != StreamType::kMpeg12Video && spec.type != StreamType::kProgramStream)
    Fail(InputName(spec.path), std::string("is a pipe: ") + TypeName(spec.type) +
                                   " inputs are read twice (checked whole, then multiplexed); give it as a file");
  // The cases without a break depend on Fail not returning; otherwise control would run on into
  // the next case.
  switch (spec.type) {
    case StreamType::kMpeg12Video: CheckMpeg12Video(a, w); break;
    case StreamType::kMpeg4Video: CheckMpeg4Video(a, w); break;
    case StreamType::kMpegAudio: CheckMpegAudio(a, w); break;
    case StreamType::kAc3: CheckAc3(a, w); break;
    case StreamType::kDts: CheckDts(a, w); break;
    case StreamType::kLpcm: CheckLpcm(a, w); break;
    case StreamType::kSubpicture: CheckSubpicture(a, w); break;
    case StreamType::kAac:
      Fail(spec.path, "AAC (ADTS) audio: the multiplexer has no AAC parser; use MPEG-1 Layer II, AC-3, DTS or LPCM");
    case StreamType::kProgramStream:
      Fail(spec.path, "is a program stream, not an elementary stream (use `qelps remux`)");
    case StreamType::kUnknown:
      Fail(spec.path, "unknown stream type");
  }
  // For audio frames: 1000 frames of 24 ms make 24000 ms. LPCM and MPEG-4 have set their own
  // value, MPEG-1/2 video has no units, and subpictures have no unitMs, so the last two keep 0.
  if (a.durationMs == 0 && !a.units.empty() && a.unitMs > 0) a.durationMs = a.units.size() * a.unitMs;
  return a;
}

}  // namespace qelps::tool
