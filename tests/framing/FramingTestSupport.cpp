/*
 * Carries bytes into the demultiplexer or framer and turns the samples that come back into plain
 * TOutFrame values, which tests compare with ==. DemuxRaw wraps each piece in a sample, sends it
 * and drains what is ready, then sends a null sample to end the input and drains once more.
 * FeedFramer does the same without the component, appending to the framer's storage and asking it
 * for frames directly. Both read samples through ReadVideoSample, so their frames can be compared.
 */
#include "FramingTestSupport.h"

#include <cstring>

#include <gtest/gtest.h>

#include "framing/CBitStreamFrameParser.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {

std::ostream& operator<<(std::ostream& os, const TOutFrame& f) {
  return os << "{" << f.bytes.size() << " bytes, type " << f.pictureType << ", time "
            << (f.hasTime ? f.time : -1) << ", duration " << f.duration << (f.discontinuity ? ", disc" : "") << "}";
}

ComPtr<IUnknown> MakeDataSample(const uint8_t* data, std::size_t size) {
  ComPtr<ISampleData> sample;
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, sample.Out()), S_OK);
  if (!sample) return {};
  EXPECT_EQ(sample->Allocate(static_cast<int32_t>(size)), S_OK);
  uint8_t* buffer = nullptr;
  sample->get_Buffer(&buffer);
  // An empty input may come with null pointers, and memcpy must not get those even for zero bytes.
  if (size) std::memcpy(buffer, data, size);
  sample->put_DataSize(static_cast<int32_t>(size));
  return QueryAs<IUnknown>(sample);
}

TOutFrame ReadVideoSample(IUnknown* object) {
  TOutFrame f;
  ComPtr<ICompressedVideoSample> sample = QueryAs<ICompressedVideoSample>(object);
  EXPECT_TRUE(sample) << "not a compressed video sample";
  if (!sample) return f;
  int32_t size = 0;
  uint8_t* buffer = nullptr;
  sample->get_DataSize(&size);
  sample->get_Buffer(&buffer);
  // The bytes are copied because callers release the sample right after this returns.
  if (buffer && size > 0) f.bytes.assign(buffer, buffer + size);
  int32_t fourcc = 0;
  sample->get_FourCC(&fourcc);
  EXPECT_EQ(fourcc, kFourCC_MPG2);
  sample->get_PictureType(&f.pictureType);
  VARIANT_BOOL flag = 0;
  sample->get_TimePresent(&flag);
  f.hasTime = flag != 0;
  if (f.hasTime) sample->get_Time(&f.time);
  sample->get_Duration(&f.duration);
  flag = 0;
  sample->get_Discontinuity(&flag);
  f.discontinuity = flag != 0;
  return f;
}

ComPtr<IQELm2vDemuxer> NewM2vDemuxer() {
  ComPtr<IQELm2vDemuxer> demuxer;
  EXPECT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, demuxer.Out()), S_OK);
  return demuxer;
}

// Stops after extraPolls + 1 empty answers, counted over the whole call: with 3 it takes four, and
// a frame in between does not reset the count. ReceiveData leaves its argument untouched when
// nothing is ready, so out must start as null each time.
void Drain(IQELm2vDemuxer* demuxer, std::vector<TOutFrame>& frames, int extraPolls) {
  int idle = 0;
  while (idle <= extraPolls) {
    IUnknown* out = nullptr;
    ASSERT_EQ(demuxer->ReceiveData(0, &out), S_OK);
    if (!out) {
      ++idle;
      continue;
    }
    frames.push_back(ReadVideoSample(out));
    out->Release();
  }
}

std::vector<TOutFrame> DemuxRaw(IQELm2vDemuxer* demuxer, const std::vector<uint8_t>& input,
                                const TFeedOptions& options) {
  std::vector<TOutFrame> frames;
  // A 0 or false option is not passed on, so a switch set on the object earlier stays in force.
  if (options.searchState) demuxer->put_SearchState(options.searchState);
  if (options.autoCorrect) demuxer->put_AutoCorrect(VARIANT_TRUE);
  // piece must be above zero or the loop never advances. The last piece is the remainder: 10 bytes
  // in pieces of 4 go as 4, 4 and 2.
  for (std::size_t at = 0; at < input.size(); at += options.piece) {
    const std::size_t n = std::min(options.piece, input.size() - at);
    ComPtr<IUnknown> sample = MakeDataSample(input.data() + at, n);
    EXPECT_EQ(demuxer->SendData(sample.Get(), nullptr), S_OK);
    Drain(demuxer, frames, options.extraPolls);
  }
  EXPECT_EQ(demuxer->SendData(nullptr, nullptr), S_OK);
  Drain(demuxer, frames, options.extraPolls);
  return frames;
}

std::vector<TOutFrame> DemuxRaw(const std::vector<uint8_t>& input, const TFeedOptions& options) {
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  if (!demuxer) return {};
  return DemuxRaw(demuxer.Get(), input, options);
}

std::vector<TOutFrame> FeedFramer(CBitStreamFrameParser& framer, const std::vector<uint8_t>& input,
                                  std::size_t piece) {
  std::vector<TOutFrame> frames;
  auto take = [&] {
    IUnknown* out = nullptr;
    EXPECT_EQ(framer.TakeSample(&out), S_OK);
    if (out) {
      frames.push_back(ReadVideoSample(out));
      out->Release();
    }
  };
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::size_t n = std::min(piece, input.size() - at);
    // One piece can complete several frames, so FindFrame is asked until it has none left.
    // FinishFrame waits until all input is in, as it closes the picture still open.
    EXPECT_EQ(framer.Storage()->Append(input.data() + at, static_cast<int32_t>(n)), 0);
    while (framer.FindFrame() == 0) take();
  }
  while (framer.FindFrame() == 0 || framer.FinishFrame() == 0) take();
  return frames;
}

std::vector<uint8_t> Concat(const std::vector<TOutFrame>& frames) {
  std::vector<uint8_t> all;
  for (const TOutFrame& f : frames) all.insert(all.end(), f.bytes.begin(), f.bytes.end());
  return all;
}

std::vector<std::size_t> FindStartCodes(const std::vector<uint8_t>& bytes, uint8_t id) {
  std::vector<std::size_t> at;
  // Written as i + 3 < size because size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == id) at.push_back(i);
  return at;
}

}  // namespace qelps::test
