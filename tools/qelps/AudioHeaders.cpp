/*
 * Fills the tool's plain header structs from the library's syntax classes, which do the bit
 * reading and validation. Each Parse function copies raw codes together with values derived from
 * them, such as sample rate and frame size. Nothing is kept between calls. On false the MPEG
 * audio, AC-3 and DTS parsers leave the struct as it was, while the ADTS one may already have
 * written to it.
 */
#include "AudioHeaders.h"

#include "syntax/CAc3Info.h"
#include "syntax/CAdtsHeader.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CDtsSyncForm.h"
#include "syntax/CEac3Header.h"
#include "syntax/CMpegAudioHeader.h"
#include "syntax/CSpanBits.h"

namespace qelps::tool {

// Version codes other than the two named constants come out as MPEG-2.5, including the 0 of a
// struct that was not filled.
std::string MpegAudioHeader::VersionName() const {
  return version == int(CMpegAudioHeader::kVersion1)   ? "MPEG-1"
         : version == int(CMpegAudioHeader::kVersion2) ? "MPEG-2"
                                                        : "MPEG-2.5";
}

bool MpegAudioHeader::IsMpeg1() const { return version == int(CMpegAudioHeader::kVersion1); }

bool ParseMpegAudioHeader(const uint8_t* p, size_t avail, MpegAudioHeader& h) {
  // Read takes no length, so this test is what keeps it inside the caller's bytes.
  if (avail < size_t(CMpegAudioHeader::kBytes)) return false;
  const CMpegAudioHeader header = CMpegAudioHeader::Read(p);
  if (!header.IsValid()) return false;
  h.word = header.Word();
  h.version = static_cast<int>(header.Version());
  h.layer = header.Layer();
  h.bitrateIndex = static_cast<int>(header.BitrateIndex());
  h.bitrateKbps = header.BitRateKbps();
  h.sampleRate = header.SampleRate();
  h.padding = header.Padding() ? 1 : 0;
  h.mode = static_cast<int>(header.Mode());
  h.channels = header.Channels();
  h.frameBytes = static_cast<uint32_t>(header.FrameBytes());
  h.samplesPerFrame = header.SamplesPerFrame();
  return true;
}

bool ParseAc3Header(const uint8_t* p, size_t avail, Ac3Header& h) {
  if (avail < CAc3Info::kHeaderBytes) return false;
  TEac3Header e;
  // E-AC-3 is tried first. This path sets only four fields, so frmsizecod, acmod, lfe, bitrateKbps
  // and channels keep what the caller had in them.
  if (CEac3Header::Read(p, avail, e)) {
    h.bsid = static_cast<int>(e.bsid);
    h.fscod = static_cast<int>(e.fscod);
    h.frameBytes = static_cast<uint32_t>(CEac3Header::FrameBytes(e));
    h.sampleRate = CEac3Header::SampleRate(e);
    return true;
  }
  TAc3Header a;
  // A bsid in the E-AC-3 range that gets this far was refused by the E-AC-3 reader, and must not
  // be read with the AC-3 layout.
  if (!CAc3Info::Read(p, avail, a) || a.bsid >= CEac3Header::kFirstBsid) return false;
  h.bsid = static_cast<int>(a.bsid);
  h.fscod = static_cast<int>(a.fscod);
  h.frmsizecod = static_cast<int>(a.frmsizecod);
  h.acmod = static_cast<int>(a.acmod);
  h.lfe = static_cast<int>(a.lfeon);
  h.bitrateKbps = CAc3Info::BitRateKbps(a);
  h.sampleRate = CAc3Info::SampleRate(a);
  h.channels = CAc3Info::Channels(a);
  h.frameBytes = static_cast<uint32_t>(CAc3Info::FrameBytes(a));
  return true;
}

bool ParseDtsHeader(const uint8_t* p, size_t avail, DtsHeader& h) {
  TDtsHeader d;
  if (avail < kDtsHeaderBytes || !CDtsHeader::Read(p, avail, d)) return false;
  h.sfreqCode = static_cast<int>(d.sfreq);
  h.sampleRate = CDtsHeader::SampleRate(d);
  h.rateCode = static_cast<int>(d.rate);
  // Whole kilobits, rounded down: 768000 becomes 768, and 0 stays 0.
  h.bitrateKbps = CDtsHeader::BitRate(d) / 1000;
  h.amode = static_cast<int>(d.amode);
  h.channels = CDtsHeader::Channels(d);
  h.samplesPerFrame = CDtsHeader::SamplesPerFrame(d);
  h.frameBytes = static_cast<uint32_t>(CDtsHeader::FrameBytes(d));
  return true;
}

bool IsOtherDtsSync(const uint8_t* p, size_t avail) { return CDtsSyncForm::IsOtherForm(p, avail); }

bool ParseAdtsHeader(const uint8_t* p, size_t avail, AdtsHeader& h) {
  TAdtsHeader a;
  if (!CAdtsHeader::Read(p, avail, a)) return false;
  h.profile = static_cast<int>(a.profile);
  h.sampleRate = CAdtsHeader::SampleRate(a.samplingIndex);
  h.channels = CAdtsHeader::Channels(a.channelConfig);
  h.frameBytes = a.frameLength;
  // A header whose sampling index gives no rate is refused here, after the fields have been set.
  return h.sampleRate != 0;
}

bool IsAc3Sync(const uint8_t* p, size_t avail) {
  return avail >= 2 && CSpanBitReader(p, avail).Read(16) == CAc3Info::kSyncWord;
}

bool IsDtsSync(const uint8_t* p, size_t avail) {
  return avail >= CDtsHeader::kSyncBytes && CSpanBitReader(p, avail).Read(32) == CDtsHeader::kSyncWord;
}

}  // namespace qelps::tool
