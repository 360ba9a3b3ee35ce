#pragma once

// Helpers of the framing tests: media samples in and out, and drivers that feed a raw video
// demultiplexer or a video framer in pieces and collect every frame.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Unknown.h"

namespace qelps {
class CBitStreamFrameParser;
struct IQELm2vDemuxer;
}  // namespace qelps

namespace qelps::test {

struct TOutFrame {
  std::vector<uint8_t> bytes;
  int32_t pictureType = 0;
  bool hasTime = false;
  double time = 0;
  double duration = 0;
  bool discontinuity = false;

  bool operator==(const TOutFrame&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TOutFrame& f);

// A SampleData object holding a copy of the bytes.
ComPtr<IUnknown> MakeDataSample(const uint8_t* data, std::size_t size);
// Reads a compressed video sample handed out by a demultiplexer or framer.
TOutFrame ReadVideoSample(IUnknown* sample);

// A new raw video demultiplexer component.
ComPtr<IQELm2vDemuxer> NewM2vDemuxer();

struct TFeedOptions {
  std::size_t piece = 1 << 20;  // bytes per SendData
  int extraPolls = 0;           // further ReceiveData calls after each "nothing"
  int searchState = 0;
  bool autoCorrect = false;
};

// Feeds input in pieces, pulling frames after every piece, then ends the input and drains.
std::vector<TOutFrame> DemuxRaw(IQELm2vDemuxer* demuxer, const std::vector<uint8_t>& input,
                                const TFeedOptions& options = {});
std::vector<TOutFrame> DemuxRaw(const std::vector<uint8_t>& input, const TFeedOptions& options = {});

// Pulls every frame the demultiplexer has ready.
void Drain(IQELm2vDemuxer* demuxer, std::vector<TOutFrame>& frames, int extraPolls = 0);

// Appends bytes straight to a framer's storage (no packets) in pieces, taking every frame;
// finishes at the end.
std::vector<TOutFrame> FeedFramer(CBitStreamFrameParser& framer, const std::vector<uint8_t>& input,
                                  std::size_t piece = 1 << 20);

std::vector<uint8_t> Concat(const std::vector<TOutFrame>& frames);
// Positions of 00 00 01 <id> in the bytes.
std::vector<std::size_t> FindStartCodes(const std::vector<uint8_t>& bytes, uint8_t id);

}  // namespace qelps::test
