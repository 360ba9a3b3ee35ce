/*
 * Exercises the helpers that create media objects, fill a sample's buffer and read it back as a
 * pointer and size. Objects come from the class factory, but a creation failure is reported with
 * one code of the helpers' own, while an allocation failure keeps its original code. The last test
 * builds an audio sample by hand in the order the helpers need: size the buffer, write the format
 * block, then copy the audio behind it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "samples/MediaObjects.h"

namespace qelps {
namespace {

TEST(MediaObjects, CreationFailureIsTheSampleCreateCode) {
  ComPtr<ISampleData> sample;
  EXPECT_EQ(CreateMediaObject(MakeGuid("{00000000-0000-0000-0000-0000000000AA}"), sample), QEL_E_SAMPLE_CREATE);
  EXPECT_FALSE(sample);
  // A class that lacks the interface cannot serve either.
  EXPECT_EQ(CreateMediaObject(CLSID_VideoFormatInfo, sample), QEL_E_SAMPLE_CREATE);
  // The same pointer is used again after two refusals, so a failed call must leave it fit for the
  // next one.
  EXPECT_EQ(CreateMediaObject(CLSID_SampleData, sample), S_OK);
  EXPECT_TRUE(sample);
}

TEST(MediaObjects, SampleWithBufferHoldsACopy) {
  const uint8_t bytes[] = {0, 0, 1, 0xBA, 0x44};
  ComPtr<ICompressedVideoSample> video;
  ASSERT_EQ(CreateSampleWithBuffer(CLSID_CompressedVideoSample, 5, bytes, video), S_OK);
  TSampleBytes view;
  ASSERT_TRUE(GetSampleBytes(video.Get(), view));
  ASSERT_EQ(view.size, 5);
  // A different address with equal bytes proves a copy, so the caller's array may go away after
  // the call.
  ASSERT_NE(view.data, bytes);
  EXPECT_EQ(std::memcmp(view.data, bytes, 5), 0);

  // The buffer allocation's own code reaches the caller and nothing is handed out.
  ComPtr<ISampleData> bad;
  EXPECT_EQ(CreateSampleWithBuffer(CLSID_SampleData, -1, nullptr, bad), E_INVALIDARG);
  EXPECT_FALSE(bad);
}

TEST(MediaObjects, GetSampleBytesRefusesWhatIsNoSample) {
  TSampleBytes view;
  EXPECT_FALSE(GetSampleBytes(nullptr, view));
  ComPtr<IUnknown> format;
  ASSERT_EQ(QelCreateInstance(CLSID_AudioFormatInfo, nullptr, IID_IUnknown, format.OutVoid()), S_OK);
  // This is a live object, but it has no sample interface, so the query is what fails and not a
  // null check.
  EXPECT_FALSE(GetSampleBytes(format.Get(), view));

  // A sample without a buffer is a sample with no bytes.
  ComPtr<IUnknown> empty;
  ASSERT_EQ(QelCreateInstance(CLSID_SampleData, nullptr, IID_IUnknown, empty.OutVoid()), S_OK);
  // True means "this is a sample", not "there are bytes": a caller has to check the size before it
  // reads the data.
  ASSERT_TRUE(GetSampleBytes(empty.Get(), view));
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.size, 0);
}

TEST(MediaObjects, AudioSampleStartsWithItsFormatBlock) {
  TAudioFormatBlock block;
  block.formatTag = 0x50;
  block.channels = 2;
  block.samplesPerSec = 44100;
  block.avgBytesPerSec = 24000;
  block.blockAlign = 1;
  block.extraSize = 3;
  const uint8_t extra[] = {7, 8, 9};
  const uint8_t audio[] = {0xFF, 0xFD};

  ComPtr<ICompressedAudioSample> sample;
  const int32_t total = static_cast<int32_t>(block.PayloadOffset() + sizeof audio);
  // Null bytes with a positive size give a buffer that the caller fills itself, here 18 + 3 + 2 =
  // 23 bytes.
  ASSERT_EQ(CreateSampleWithBuffer(CLSID_CompressedAudioSample, total, nullptr, sample), S_OK);
  uint8_t* buffer = nullptr;
  ASSERT_EQ(sample->get_Buffer(&buffer), S_OK);
  uint8_t* payload = WriteAudioFormatBlock(buffer, block, extra);
  // The returned pointer is already past the extra bytes: 18 for the block plus 3 gives 21.
  EXPECT_EQ(payload, buffer + 21);
  std::memcpy(payload, audio, sizeof audio);

  int32_t offset = 0, tag = 0;
  EXPECT_EQ(sample->get_PayloadOffset(&offset), S_OK);
  EXPECT_EQ(offset, 21);
  EXPECT_EQ(sample->get_FormatTag(&tag), S_OK);
  EXPECT_EQ(tag, 0x50);
  TAudioFormatBlock read;
  ASSERT_TRUE(TAudioFormatBlock::Parse(buffer, static_cast<std::size_t>(total), read));
  EXPECT_EQ(read, block);
  EXPECT_EQ(buffer[18], 7);
  EXPECT_EQ(buffer[20], 9);
  EXPECT_EQ(buffer[21], 0xFF);
}

}  // namespace
}  // namespace qelps
