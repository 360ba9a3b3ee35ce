// Audio multiplexed with MPEG-2 video, checked with real peers: ffprobe sees the streams,
// ffmpeg decodes without a complaint and extracts every audio stream unchanged, and the PES
// layer carries the frame clock and sub-stream pointers that designate frame starts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "syntax/CAc3Info.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CMpegAudioHeader.h"
#include "qelps/Muxer.h"
#include "support/AudioDemuxHost.h"
#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct TAudioCase {
  AudioFixture fixture;
  uint16_t streamId;
  const char* codec;      // ffprobe codec_name
  const char* rawFormat;  // ffmpeg muxer for the -c copy extraction
  int rate;
  int channels;
};

const TAudioCase kMp2{AudioFixture::kMp2_48k_192k, 0xC000, "mp2", "mp2", 48000, 2};
const TAudioCase kMp3{AudioFixture::kMp3_44k_128k, 0xC100, "mp3", "mp3", 44100, 2};
const TAudioCase kAc3_192{AudioFixture::kAc3_48k_192k, 0xBD80, "ac3", "ac3", 48000, 2};
const TAudioCase kAc3_448{AudioFixture::kAc3_48k_448k, 0xBD81, "ac3", "ac3", 48000, 6};
const TAudioCase kDts{AudioFixture::kDts_48k, 0xBD88, "dts", "dts", 48000, 2};
const TAudioCase kLpcm{AudioFixture::kLpcm_48k_16, 0xBDA0, "pcm_dvd", "s16be", 48000, 2};

struct TMuxCase {
  std::string name;
  int preset;
  std::vector<TAudioCase> audio;
};

std::ostream& operator<<(std::ostream& os, const TMuxCase& c) { return os << c.name; }

// Frame starts of an elementary stream, by its frame headers (LPCM: none).
std::vector<int64_t> FrameStarts(uint16_t streamId, const Bytes& es) {
  std::vector<int64_t> starts;
  size_t pos = 0;
  while (pos + 16 <= es.size()) {
    size_t length = 0;
    if ((streamId & 0xFFF8) == 0xBD80) {
      TAc3Header h;
      if (!CAc3Info::Read(&es[pos], es.size() - pos, h)) break;
      length = size_t(CAc3Info::FrameBytes(h));
    } else if ((streamId & 0xFFF8) == 0xBD88) {
      TDtsHeader h;
      if (!CDtsHeader::Read(&es[pos], es.size() - pos, h)) break;
      length = size_t(CDtsHeader::FrameBytes(h));
    } else {
      length = size_t(CMpegAudioHeader::Read(&es[pos]).FrameBytes());
    }
    if (length == 0) break;
    starts.push_back(int64_t(pos));
    pos += length;
  }
  return starts;
}

// The id the peers give a stream: "0x1c0" for MPEG audio 0xC0, the sub-stream id ("0x80")
// for private stream 1.
uint32_t PeerStreamId(uint16_t streamId) {
  return (streamId >> 8) == 0xBD ? (streamId & 0xFFu) : (0x100u | (streamId >> 8));
}

class AudioMuxInterop : public ::testing::TestWithParam<TMuxCase> {};

TEST_P(AudioMuxInterop, PeersSeeDecodeAndExtractEveryAudioStream) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const TMuxCase& c = GetParam();
  const std::string video = VideoFixturePath(2);
  ASSERT_FALSE(video.empty());
  const Bytes m2v = ReadFileBytes(video);
  constexpr double kStartMs = 1000.0;

  std::vector<TMuxAudioInput> inputs(c.audio.size());
  for (size_t i = 0; i < c.audio.size(); ++i) {
    const Bytes es = AudioFixtureBytes(c.audio[i].fixture);
    ASSERT_FALSE(es.empty());
    ASSERT_TRUE(PrepareAudioInput(c.audio[i].streamId, es, kStartMs, inputs[i]));
  }
  const Bytes ps = MuxWithVideo(c.preset, m2v, kStartMs, inputs);
  ASSERT_GT(ps.size(), 100000u);
  const std::string dir = MakeTempDir("audio_mux_" + std::to_string(c.preset));
  const std::string out = dir + "/out.mpg";
  ASSERT_TRUE(WriteFileBytes(out, ps));

  // ffprobe sees the video and every audio stream with its codec, rate and channels.
  const CommandResult probe = RunCommand("ffprobe -v error -show_streams -of json '" + out + "'");
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  const auto json = nlohmann::json::parse(probe.out);
  int videoStreams = 0;
  std::vector<nlohmann::json> audioStreams;
  for (const auto& s : json["streams"]) {
    if (s["codec_type"] == "video") {
      ++videoStreams;
      EXPECT_EQ(s["codec_name"], "mpeg2video");
    }
    if (s["codec_type"] == "audio") audioStreams.push_back(s);
  }
  EXPECT_EQ(videoStreams, 1);
  ASSERT_EQ(audioStreams.size(), c.audio.size());
  for (const TAudioCase& a : c.audio) {
    const uint32_t expectId = PeerStreamId(a.streamId);
    bool found = false;
    for (const auto& s : audioStreams) {
      if (std::stoul(s["id"].get<std::string>(), nullptr, 16) != expectId) continue;
      found = true;
      EXPECT_EQ(s["codec_name"], a.codec);
      EXPECT_EQ(std::stoi(s["sample_rate"].get<std::string>()), a.rate) << a.codec;
      EXPECT_EQ(s["channels"].get<int>(), a.channels) << a.codec;
    }
    EXPECT_TRUE(found) << "stream " << std::hex << a.streamId;
  }

  // A full decode raises no error.
  const CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "") << "ffmpeg reported errors decoding the output";

  const TProgramStreamWalk walk = WalkAudioPackets(ps, 2048);
  EXPECT_TRUE(walk.ok);
  EXPECT_EQ(walk.sectorErrors, 0) << "every pack is one 2048-byte sector";

  for (size_t i = 0; i < c.audio.size(); ++i) {
    const TAudioCase& a = c.audio[i];
    SCOPED_TRACE(a.codec);
    const Bytes& es = inputs[i].es;
    // Extraction without decoding gives back the input; LPCM is compared as samples.
    const std::string raw = dir + "/a" + std::to_string(i) + ".raw";
    std::string codecArg = std::string(a.rawFormat) == "s16be" ? "" : "-c copy ";
    // The raw MP3 writer would add tags of its own.
    if (std::string(a.rawFormat) == "mp3") codecArg += "-write_xing 0 -id3v2_version 0 -write_id3v1 0 ";
    char map[32];
    std::snprintf(map, sizeof map, "0:i:0x%x", PeerStreamId(a.streamId));
    const CommandResult ex = RunCommand("ffmpeg -nostdin -v error -y -i '" + out + "' -map " + map + " " +
                                        codecArg + "-f " + a.rawFormat + " '" + raw + "'");
    ASSERT_EQ(ex.exitCode, 0) << ex.err;
    const Bytes extracted = ReadFileBytes(raw);
    EXPECT_EQ(extracted.size(), es.size());
    EXPECT_TRUE(extracted == es) << "extracted stream differs from the input";

    // The PES layer: the audio bytes in order, the PTS on the frame clock, and the first
    // access unit pointers on frame starts.
    ASSERT_TRUE(walk.audio.count(a.streamId));
    const TPesAudioStream& s = walk.audio.at(a.streamId);
    EXPECT_TRUE(s.run == es) << "PES payloads do not add up to the input";
    const TMuxAudioInput& in = inputs[i];
    const double frameTicks = (in.sampleTimesMs.size() > 1 ? in.sampleTimesMs[1] - in.sampleTimesMs[0] : 0) * 90.0;
    const std::vector<int64_t> starts =
        std::string(a.codec) == "pcm_dvd" ? std::vector<int64_t>() : FrameStarts(a.streamId, es);
    const int64_t unitBytes = 320;  // LPCM units: 80 samples x 4 bytes
    ASSERT_FALSE(s.packets.empty());
    ASSERT_TRUE(s.packets[0].hasPts);
    const int64_t firstPts = s.packets[0].pts;
    int stamped = 0;
    for (const TPesAudioPacket& p : s.packets) {
      // The first unit beginning in the packet.
      int64_t unitIndex = -1, unitStart = -1;
      if (starts.empty()) {
        const int64_t k = (p.runOffset + unitBytes - 1) / unitBytes;
        if (k * unitBytes < p.runOffset + p.payloadBytes) unitIndex = k, unitStart = k * unitBytes;
      } else {
        const auto it = std::lower_bound(starts.begin(), starts.end(), p.runOffset);
        if (it != starts.end() && *it < p.runOffset + p.payloadBytes) unitIndex = it - starts.begin(), unitStart = *it;
      }
      if (p.hasSubHeader) {
        EXPECT_EQ(p.frameCount == 0, unitIndex < 0) << "at " << p.runOffset;
        if (unitIndex >= 0) {
          EXPECT_EQ(p.FirstUnitInRun(), unitStart) << "first access unit pointer at " << p.runOffset;
        }
      }
      if (p.hasPts) {
        ++stamped;
        ASSERT_GE(unitIndex, 0) << "a stamped packet in which no unit begins";
        const double expect = double(firstPts) + double(unitIndex) * (starts.empty() ? 150.0 : frameTicks);
        EXPECT_LE(std::abs(double(p.pts) - expect), 1.0) << "PTS off the frame clock at unit " << unitIndex;
      }
    }
    EXPECT_GT(stamped, int(s.packets.size()) / 2);

    // And back through our own demultiplexer: the same frames, timed from the first PTS on
    // the frame clock.
    const TDemuxed back = Demux(ps, a.streamId);
    EXPECT_TRUE(back.joined == es) << "demultiplexed frames differ from the input";
    ASSERT_FALSE(back.samples.empty());
    EXPECT_NEAR(back.samples[0].timeMs * 90.0, double(firstPts), 1.0);
    EXPECT_TRUE(back.samples[0].discontinuity);
    if (!starts.empty()) {
      ASSERT_EQ(back.samples.size(), starts.size());
      const size_t last = back.samples.size() - 1;
      EXPECT_NEAR(back.samples[last].timeMs * 90.0, double(firstPts) + double(last) * frameTicks, 1.0);
    }
  }
}

// MPEG-1 with 20 zero bytes ending every audio pack (preset 1): the packs stay 2324-byte
// sectors, the PES length leaves the stuffing out, and the peers still read the audio.
TEST(AudioMuxStuffing, AudioPacksEndInZeroBytesOutsideThePacket) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const Bytes m2v = ReadFileBytes(VideoFixturePath(2));
  ASSERT_FALSE(m2v.empty());
  std::vector<TMuxAudioInput> inputs(1);
  ASSERT_TRUE(PrepareAudioInput(0xC000, AudioFixtureBytes(AudioFixture::kMp2_48k_192k), 1000.0, inputs[0]));
  const Bytes ps = MuxWithVideo(kMuxPresetMpeg1Sector, m2v, 1000.0, inputs);
  constexpr size_t kSector = 2324, kStuffing = 20, kPackHeader = 12;
  ASSERT_GT(ps.size(), kSector * 10);
  int audioPacks = 0;
  for (size_t at = 0; at + kSector <= ps.size(); at += kSector) {
    ASSERT_EQ(ps[at + 3], 0xBA) << "a pack at every sector, offset " << at;
    size_t pes = at + kPackHeader;
    if (ps[pes + 3] == 0xBB) pes += 6 + size_t(ps[pes + 4] << 8 | ps[pes + 5]);
    if (ps[pes + 3] != 0xC0) continue;
    ++audioPacks;
    size_t end = pes + 6 + size_t(ps[pes + 4] << 8 | ps[pes + 5]);
    // A padding packet, or up to 6 bytes 0xFF, may fill the rest of a last packet.
    if (ps[end] == 0 && ps[end + 1] == 0 && ps[end + 2] == 1 && ps[end + 3] == 0xBE) {
      end += 6 + size_t(ps[end + 4] << 8 | ps[end + 5]);
    }
    while (end < at + kSector - kStuffing && ps[end] == 0xFF) ++end;
    EXPECT_EQ(end, at + kSector - kStuffing) << "the packets end where the stuffing begins";
    for (size_t i = at + kSector - kStuffing; i < at + kSector; ++i) ASSERT_EQ(ps[i], 0) << "offset " << i;
  }
  EXPECT_GT(audioPacks, 10);
  const std::string dir = MakeTempDir("audio_mux_stuffing");
  ASSERT_TRUE(WriteFileBytes(dir + "/out.mpg", ps));
  const CommandResult ex = RunCommand("ffmpeg -nostdin -v error -y -i '" + dir + "/out.mpg' -map 0:a -c copy -f mp2 '" +
                                      dir + "/a.mp2'");
  ASSERT_EQ(ex.exitCode, 0) << ex.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/a.mp2") == inputs[0].es);
}

// Bad input from the host: samples shorter than their format block are ignored, a block
// without a sample rate still lets frames be cut at their headers, and foreign bytes sent
// between frames are skipped. The audio that comes out is the audio that went in.
TEST(AudioMuxBadInput, ShortSamplesZeroRateBlocksAndForeignBytes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const Bytes m2v = ReadFileBytes(VideoFixturePath(2));
  ASSERT_FALSE(m2v.empty());
  std::vector<TMuxAudioInput> inputs(2);
  const Bytes ac3 = AudioFixtureBytes(AudioFixture::kAc3_48k_192k);
  ASSERT_TRUE(PrepareAudioInput(0xBD80, ac3, 1000.0, inputs[0]));
  inputs[0].block.samplesPerSec = 0;
  inputs[0].sendShortSamples = true;
  const Bytes mp2 = AudioFixtureBytes(AudioFixture::kMp2_48k_192k);
  ASSERT_TRUE(PrepareAudioInput(0xC000, mp2, 1000.0, inputs[1]));
  // Every tenth sample is followed by a sample of foreign bytes, sent without a time.
  TMuxAudioInput& m = inputs[1];
  Bytes es;
  std::vector<size_t> starts;
  std::vector<double> times;
  for (size_t i = 0; i < m.sampleStarts.size(); ++i) {
    const size_t to = i + 1 < m.sampleStarts.size() ? m.sampleStarts[i + 1] : m.es.size();
    starts.push_back(es.size());
    times.push_back(m.sampleTimesMs[i]);
    es.insert(es.end(), m.es.begin() + long(m.sampleStarts[i]), m.es.begin() + long(to));
    if (i % 10 == 5) {
      starts.push_back(es.size());
      times.push_back(m.sampleTimesMs[i] + 1);
      es.insert(es.end(), 333, 0x42);
    }
  }
  m.es = es;
  m.sampleStarts = starts;
  m.sampleTimesMs = times;

  const Bytes ps = MuxWithVideo(kMuxPresetDvdNoNav, m2v, 1000.0, inputs);
  ASSERT_GT(ps.size(), 100000u);
  const TProgramStreamWalk walk = WalkAudioPackets(ps, 2048);
  ASSERT_TRUE(walk.ok);
  ASSERT_TRUE(walk.audio.count(0xBD80) && walk.audio.count(0xC000));
  EXPECT_TRUE(walk.audio.at(0xBD80).run == ac3);
  EXPECT_TRUE(walk.audio.at(0xC000).run == mp2);
  const std::string dir = MakeTempDir("audio_mux_bad");
  ASSERT_TRUE(WriteFileBytes(dir + "/out.mpg", ps));
  const CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i '" + dir + "/out.mpg' -f null -");
  EXPECT_EQ(decode.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioMuxInterop,
    ::testing::Values(TMuxCase{"Mp2Preset2", kMuxPresetMpeg2, {kMp2}},
                      TMuxCase{"Mp2Preset5", kMuxPresetDvdNoNav, {kMp2}},
                      TMuxCase{"Mp3Preset2", kMuxPresetMpeg2, {kMp3}},
                      TMuxCase{"Ac3_192kPreset5", kMuxPresetDvdNoNav, {kAc3_192}},
                      TMuxCase{"Ac3_448kPreset2", kMuxPresetMpeg2, {kAc3_448}},
                      TMuxCase{"Ac3_448kPreset5", kMuxPresetDvdNoNav, {kAc3_448}},
                      TMuxCase{"DtsPreset2", kMuxPresetMpeg2, {kDts}},
                      TMuxCase{"DtsPreset5", kMuxPresetDvdNoNav, {kDts}},
                      TMuxCase{"LpcmPreset2", kMuxPresetMpeg2, {kLpcm}},
                      TMuxCase{"LpcmPreset5", kMuxPresetDvdNoNav, {kLpcm}},
                      TMuxCase{"Ac3AndMp2Preset5", kMuxPresetDvdNoNav, {kAc3_192, kMp2}},
                      TMuxCase{"LpcmAndDtsPreset2", kMuxPresetMpeg2, {kLpcm, kDts}}),
    [](const ::testing::TestParamInfo<TMuxCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qelps::test
