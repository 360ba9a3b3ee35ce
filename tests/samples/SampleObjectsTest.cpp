/*
 * Checks the sample and format objects through their public interfaces, together with the byte
 * layout of the audio format block. Samples own a buffer whose data size can move within its
 * allocated size; the compressed audio sample parses its format block out of that buffer, so the
 * bytes must be in place before its getters can answer. Format objects are property stores,
 * checked through tables of setter and getter pointers. Output variables often start at a value
 * the getter must not return, so a call that succeeds without writing its output is caught.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "qelps/AudioFormatBlock.h"

namespace qelps {
namespace {

// Asking for I's own interface id is what makes the void output safe to hold as a pointer to I.
template <class I>
ComPtr<I> Create(const CLSID& clsid) {
  ComPtr<I> p;
  EXPECT_EQ(QelCreateInstance(clsid, nullptr, I::Iid(), p.OutVoid()), S_OK);
  return p;
}

// Follows one sample through its states: no buffer, allocated, data size moved, reallocated and
// freed. Asking for the buffer or size with nothing allocated is no error; it gives null or 0.
TEST(SampleData, AllocateGivesBufferAndDataSize) {
  auto s = Create<ISampleData>(CLSID_SampleData);
  // The start value is not null, so the check below shows that the getter wrote the null itself.
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  int32_t size = -1;
  EXPECT_EQ(s->get_Buffer(&buffer), S_OK);
  EXPECT_EQ(buffer, nullptr);  // nothing allocated yet
  ASSERT_EQ(s->Allocate(2048), S_OK);
  EXPECT_EQ(s->get_Buffer(&buffer), S_OK);
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer, 0xAB, 2048);  // the whole buffer is writable (ASan checks)
  EXPECT_EQ(s->get_DataSize(&size), S_OK);
  EXPECT_EQ(size, 2048);
  EXPECT_EQ(s->get_BufferSize(&size), S_OK);
  EXPECT_EQ(size, 2048);

  // The data size moves within the buffer only.
  EXPECT_EQ(s->put_DataSize(100), S_OK);
  EXPECT_EQ(s->get_DataSize(&size), S_OK);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(s->put_DataSize(2048), S_OK);
  // The limit is inclusive: 2048 fills the buffer and is accepted, while 2049 would claim a byte
  // that was not allocated.
  EXPECT_EQ(s->put_DataSize(2049), E_INVALIDARG);
  EXPECT_EQ(s->put_DataSize(-1), E_INVALIDARG);
  EXPECT_EQ(s->Allocate(-5), E_INVALIDARG);

  // Reallocation replaces the buffer; Free drops it.
  ASSERT_EQ(s->Allocate(10), S_OK);
  EXPECT_EQ(s->get_DataSize(&size), S_OK);
  // The data size was 2048 before the call, so Allocate resets it to the new size and does not
  // keep the old one.
  EXPECT_EQ(size, 10);
  EXPECT_EQ(s->Free(), S_OK);
  EXPECT_EQ(s->get_Buffer(&buffer), S_OK);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(s->get_DataSize(&size), S_OK);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(s->get_DataSize(nullptr), E_POINTER);
}

TEST(SampleData, TimeDurationAndFlags) {
  auto s = Create<ISampleData>(CLSID_SampleData);
  // 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an output left untouched fails the
  // check either way.
  VARIANT_BOOL flag = 1;
  double value = -1;
  EXPECT_EQ(s->get_TimePresent(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // Without a time the getter still succeeds and gives 0.0, so get_TimePresent is the way to tell
  // "no time" from a time of 0.
  EXPECT_EQ(s->get_Time(&value), S_OK);
  EXPECT_EQ(value, 0.0);

  // A time of 0 ms is a time.
  EXPECT_EQ(s->put_Time(0.0), S_OK);
  EXPECT_EQ(s->get_TimePresent(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // 3003 ticks of a 90 kHz clock are 3003 / 90, about 33.37 ms. The result is compared exactly, so
  // the double must be stored without rounding.
  EXPECT_EQ(s->put_Time(3003.0 / 90.0), S_OK);
  EXPECT_EQ(s->get_Time(&value), S_OK);
  EXPECT_EQ(value, 3003.0 / 90.0);
  EXPECT_EQ(s->put_Duration(40.0), S_OK);
  EXPECT_EQ(s->get_Duration(&value), S_OK);
  EXPECT_EQ(value, 40.0);

  // Any non-zero flag reads back as true (-1).
  EXPECT_EQ(s->put_Discontinuity(1), S_OK);
  EXPECT_EQ(s->get_Discontinuity(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  EXPECT_EQ(s->ClearTime(), S_OK);
  EXPECT_EQ(s->get_TimePresent(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(s->get_Duration(&value), S_OK);
  EXPECT_EQ(value, 40.0);  // the duration is not a time

  EXPECT_EQ(s->Allocate(4), S_OK);
  // Reset goes further than ClearTime: the discontinuity flag set above is dropped, and the data
  // size falls from 4 to 0.
  EXPECT_EQ(s->Reset(), S_OK);
  EXPECT_EQ(s->get_Discontinuity(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  int32_t size = -1;
  EXPECT_EQ(s->get_DataSize(&size), S_OK);
  EXPECT_EQ(size, 0);
}

// The key frame flag follows from the picture type: nothing sets it directly here, and of the
// types 1, 2 and 3 just type 1 reads back as a key frame.
TEST(CompressedVideoSample, PictureTypeAndFourCC) {
  auto v = Create<ICompressedVideoSample>(CLSID_CompressedVideoSample);
  int32_t value = 0;
  VARIANT_BOOL key = 1;
  EXPECT_EQ(v->put_FourCC(kFourCC_MPG2), S_OK);
  EXPECT_EQ(v->get_FourCC(&value), S_OK);
  EXPECT_EQ(value, 0x3247504D);  // "MPG2" as little-endian characters
  for (int32_t type : {1, 2, 3}) {
    EXPECT_EQ(v->put_PictureType(type), S_OK);
    EXPECT_EQ(v->get_PictureType(&value), S_OK);
    EXPECT_EQ(value, type);
    EXPECT_EQ(v->get_KeyFrame(&key), S_OK);
    EXPECT_EQ(key, type == 1 ? VARIANT_TRUE : VARIANT_FALSE) << type;
  }
  // The sample part behaves as a data sample.
  auto data = QueryAs<ISampleData>(v);
  ASSERT_TRUE(data);
  // The allocation goes through the queried pointer and the size is read through the original one,
  // which shows that both reach the same object.
  EXPECT_EQ(data->Allocate(3), S_OK);
  EXPECT_EQ(v->get_DataSize(&value), S_OK);
  EXPECT_EQ(value, 3);
}

// 48 kHz stereo AC-3 at 448 kbit/s with two extra bytes, then three audio bytes.
const uint8_t kAudioSampleBytes[] = {
    0x92, 0x00,              // format tag 0x0092
    0x02, 0x00,              // channels
    0x80, 0xBB, 0x00, 0x00,  // 48000 samples per second
    0xC0, 0xDA, 0x00, 0x00,  // 56000 average bytes per second
    0x00, 0x07,              // block alignment 1792
    0x00, 0x00,              // bits per sample
    0x02, 0x00,              // two extra bytes
    0xEE, 0xFF,              // the extra bytes
    0x0B, 0x77, 0x01,        // audio
};

// The multi-byte fields have their low byte first: 80 BB 00 00 is 0x0000BB80, which is 48000. The
// byte rate is the bit rate over 8, so 448000 gives 56000.
TEST(AudioFormatBlock, ReadsAndWritesTheLittleEndianLayout) {
  TAudioFormatBlock block;
  ASSERT_TRUE(TAudioFormatBlock::Parse(kAudioSampleBytes, sizeof kAudioSampleBytes, block));
  EXPECT_EQ(block.formatTag, 0x0092);
  EXPECT_EQ(block.channels, 2);
  EXPECT_EQ(block.samplesPerSec, 48000u);
  EXPECT_EQ(block.avgBytesPerSec, 56000u);
  EXPECT_EQ(block.blockAlign, 1792);
  EXPECT_EQ(block.bitsPerSample, 0);
  EXPECT_EQ(block.extraSize, 2);
  // The payload starts after the extra bytes as well: 18 + 2 = 20.
  EXPECT_EQ(block.PayloadOffset(), 20u);

  // The array has exactly the size of the fixed block, because Write stores the extra size but not
  // the extra bytes. Those remain the caller's job.
  uint8_t written[TAudioFormatBlock::kSize];
  block.Write(written);
  EXPECT_EQ(std::memcmp(written, kAudioSampleBytes, sizeof written), 0);

  // Too short for the block, or for the extra bytes it announces.
  EXPECT_FALSE(TAudioFormatBlock::Parse(kAudioSampleBytes, 17, block));
  // 17 bytes are one short of the block, and 19 hold the block but one of its two extra bytes. 20
  // are enough, so a block with no audio behind it is valid.
  EXPECT_FALSE(TAudioFormatBlock::Parse(kAudioSampleBytes, 19, block));
  EXPECT_TRUE(TAudioFormatBlock::Parse(kAudioSampleBytes, 20, block));
  EXPECT_FALSE(TAudioFormatBlock::Parse(nullptr, 100, block));
}

// The sample keeps no parsed copy that outlives the data: the same getter fails before the block
// is written, succeeds once it is there and fails again when the data size is cut.
TEST(CompressedAudioSample, FindsThePayloadBehindTheFormatBlock) {
  auto a = Create<ICompressedAudioSample>(CLSID_CompressedAudioSample);
  int32_t value = 0;
  EXPECT_EQ(a->get_PayloadOffset(&value), E_FAIL);  // no block yet
  ASSERT_EQ(a->Allocate(sizeof kAudioSampleBytes), S_OK);
  uint8_t* buffer = nullptr;
  ASSERT_EQ(a->get_Buffer(&buffer), S_OK);
  std::memcpy(buffer, kAudioSampleBytes, sizeof kAudioSampleBytes);
  EXPECT_EQ(a->get_FormatTag(&value), S_OK);
  EXPECT_EQ(value, 0x92);
  EXPECT_EQ(a->get_PayloadOffset(&value), S_OK);
  EXPECT_EQ(value, 20);
  // A data size that cuts into the extra bytes leaves no valid block.
  ASSERT_EQ(a->put_DataSize(19), S_OK);
  // The buffer still holds all 23 bytes, so it is the data size, not the allocated size, that
  // bounds the block.
  EXPECT_EQ(a->get_PayloadOffset(&value), E_FAIL);
}

TEST(FormatInfo, VideoValuesReadBackAsSet) {
  auto f = Create<IVideoFormatInfo>(CLSID_VideoFormatInfo);
  // A row ties a setter to its getter through member pointers, so one loop covers all the integer
  // properties. A new property needs just a new row, with a value no other row uses.
  struct TIntField {
    const char* name;
    HRESULT (IVideoFormatInfo::*put)(int32_t);
    HRESULT (IVideoFormatInfo::*get)(int32_t*);
    int32_t value;
  } fields[] = {
      {"FourCC", &IVideoFormatInfo::put_FourCC, &IVideoFormatInfo::get_FourCC, kFourCC_MPG1},
      {"BitRate", &IVideoFormatInfo::put_BitRate, &IVideoFormatInfo::get_BitRate, 9800000},
      {"Width", &IVideoFormatInfo::put_Width, &IVideoFormatInfo::get_Width, 720},
      {"Height", &IVideoFormatInfo::put_Height, &IVideoFormatInfo::get_Height, 576},
      {"Chroma", &IVideoFormatInfo::put_Chroma, &IVideoFormatInfo::get_Chroma, 0x10000},
      {"AspectX", &IVideoFormatInfo::put_AspectX, &IVideoFormatInfo::get_AspectX, 16},
      {"AspectY", &IVideoFormatInfo::put_AspectY, &IVideoFormatInfo::get_AspectY, 9},
      {"SubType", &IVideoFormatInfo::put_SubType, &IVideoFormatInfo::get_SubType, 21},
      {"Version", &IVideoFormatInfo::put_Version, &IVideoFormatInfo::get_Version, 2},
      {"Profile", &IVideoFormatInfo::put_Profile, &IVideoFormatInfo::get_Profile, 4},
      {"Level", &IVideoFormatInfo::put_Level, &IVideoFormatInfo::get_Level, 8},
      {"DisplayWidth", &IVideoFormatInfo::put_DisplayWidth, &IVideoFormatInfo::get_DisplayWidth, 704},
      {"DisplayHeight", &IVideoFormatInfo::put_DisplayHeight, &IVideoFormatInfo::get_DisplayHeight, 480},
      {"VbvBufferSize", &IVideoFormatInfo::put_VbvBufferSize, &IVideoFormatInfo::get_VbvBufferSize, 112},
      {"ColourDescription", &IVideoFormatInfo::put_ColourDescription, &IVideoFormatInfo::get_ColourDescription, 1},
      {"ColourPrimaries", &IVideoFormatInfo::put_ColourPrimaries, &IVideoFormatInfo::get_ColourPrimaries, 5},
      {"TransferCharacteristics", &IVideoFormatInfo::put_TransferCharacteristics,
       &IVideoFormatInfo::get_TransferCharacteristics, 6},
      {"MatrixCoefficients", &IVideoFormatInfo::put_MatrixCoefficients, &IVideoFormatInfo::get_MatrixCoefficients, 7},
  };
  // Set all first, then read all: a setter that writes the wrong field shows here.
  for (const auto& field : fields) EXPECT_EQ(((*f).*field.put)(field.value), S_OK) << field.name;
  // The values are non-zero and differ from row to row, so two properties that share storage, or a
  // getter that reads its neighbour, give a wrong number here.
  for (const auto& field : fields) {
    int32_t value = 0;
    EXPECT_EQ(((*f).*field.get)(&value), S_OK) << field.name;
    EXPECT_EQ(value, field.value) << field.name;
  }
  struct TBoolField {
    const char* name;
    HRESULT (IVideoFormatInfo::*put)(VARIANT_BOOL);
    HRESULT (IVideoFormatInfo::*get)(VARIANT_BOOL*);
  } flags[] = {
      {"ConstantRate", &IVideoFormatInfo::put_ConstantRate, &IVideoFormatInfo::get_ConstantRate},
      {"LowDelay", &IVideoFormatInfo::put_LowDelay, &IVideoFormatInfo::get_LowDelay},
      {"Interlaced", &IVideoFormatInfo::put_Interlaced, &IVideoFormatInfo::get_Interlaced},
  };
  // One flag on at a time; the on value 1 reads back as -1. (Member pointers are taken
  // from references: indexing the table inside the call trips a sanitizer false alarm.)
  for (const TBoolField& on : flags) {
    // The comparison is by address, which works because both loops walk the same array by
    // reference. A loop variable taken by value would never match.
    for (const TBoolField& flag : flags) ((*f).*flag.put)(&flag == &on ? 1 : 0);
    for (const TBoolField& flag : flags) {
      // 5 is neither of the two valid results, so a getter that writes nothing is caught.
      VARIANT_BOOL value = 5;
      EXPECT_EQ(((*f).*flag.get)(&value), S_OK);
      EXPECT_EQ(value, &flag == &on ? VARIANT_TRUE : VARIANT_FALSE) << flag.name << " with " << on.name;
    }
  }
  double rate = 0;
  EXPECT_EQ(f->put_FrameRate(29.970029970029973), S_OK);
  EXPECT_EQ(f->get_FrameRate(&rate), S_OK);
  // 30000 / 1001 has no short decimal form. The exact comparison holds as long as the rate is kept
  // as a double; storing it as a float would break it.
  EXPECT_EQ(rate, 29.970029970029973);
  EXPECT_EQ(f->Reserved7(), E_NOTIMPL);
}

// Arrays are copied in both directions: the caller keeps the array it passes in, and has to
// destroy the one it gets back.
TEST(FormatInfo, ByteArraysAreOwnedCopies) {
  auto f = Create<IVideoFormatInfo>(CLSID_VideoFormatInfo);
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(f->get_IntraMatrix(&none), S_OK);
  EXPECT_EQ(none, nullptr);  // never set

  std::vector<uint8_t> matrix(64);
  // The entries run from 8 to 71, so a shifted or reordered copy differs from the original.
  for (int i = 0; i < 64; ++i) matrix[i] = static_cast<uint8_t>(8 + i);
  SAFEARRAY* in = SafeArrayFromBytes(matrix.data(), 64);
  ASSERT_EQ(f->put_IntraMatrix(in), S_OK);
  // Entry 0 was 8 when it was stored. Changing it to 99 and then destroying the array shows that
  // the object holds its own copy, because the comparison below still expects 8.
  SafeArrayPutByte(in, 0, 99);  // the caller's array stays the caller's
  SafeArrayDestroy(in);

  SAFEARRAY* out = nullptr;
  ASSERT_EQ(f->get_IntraMatrix(&out), S_OK);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(SafeArrayCount(out), 64u);
  EXPECT_EQ(std::memcmp(out->pvData, matrix.data(), 64), 0);
  SafeArrayDestroy(out);
  SAFEARRAY* other = nullptr;
  // Only the intra matrix was set, so the other one must still be absent; the two do not share
  // storage.
  EXPECT_EQ(f->get_NonIntraMatrix(&other), S_OK);
  EXPECT_EQ(other, nullptr);

  ASSERT_EQ(f->put_IntraMatrix(nullptr), S_OK);  // clears
  // The variable still holds the address of the array destroyed above, so the null must come from
  // this call.
  EXPECT_EQ(f->get_IntraMatrix(&out), S_OK);
  EXPECT_EQ(out, nullptr);
}

// Same scheme as the video table: distinct non-zero values are all set before the first is read,
// so a setter that overwrites another property shows up.
TEST(FormatInfo, AudioValuesReadBackAsSet) {
  auto f = Create<IAudioFormatInfo>(CLSID_AudioFormatInfo);
  struct TField {
    const char* name;
    HRESULT (IAudioFormatInfo::*put)(int32_t);
    HRESULT (IAudioFormatInfo::*get)(int32_t*);
    int32_t value;
  } fields[] = {
      {"FormatTag", &IAudioFormatInfo::put_FormatTag, &IAudioFormatInfo::get_FormatTag, 0x2000},
      {"Channels", &IAudioFormatInfo::put_Channels, &IAudioFormatInfo::get_Channels, 6},
      {"SamplesPerSec", &IAudioFormatInfo::put_SamplesPerSec, &IAudioFormatInfo::get_SamplesPerSec, 48000},
      {"BitRate", &IAudioFormatInfo::put_BitRate, &IAudioFormatInfo::get_BitRate, 448000},
      {"BlockAlign", &IAudioFormatInfo::put_BlockAlign, &IAudioFormatInfo::get_BlockAlign, 1792},
      {"BitsPerSample", &IAudioFormatInfo::put_BitsPerSample, &IAudioFormatInfo::get_BitsPerSample, 16},
      {"ChannelMask", &IAudioFormatInfo::put_ChannelMask, &IAudioFormatInfo::get_ChannelMask, 0x3F},
  };
  for (const auto& field : fields) EXPECT_EQ(((*f).*field.put)(field.value), S_OK) << field.name;
  for (const auto& field : fields) {
    int32_t value = 0;
    EXPECT_EQ(((*f).*field.get)(&value), S_OK) << field.name;
    EXPECT_EQ(value, field.value) << field.name;
  }
}

// Despite its name, CopySetting makes no second object: what it hands out is the format object
// itself, so later changes to the format are visible through it.
TEST(FormatInfo, CopySettingHandsOutTheIdentity) {
  struct {
    CLSID clsid;
    IID iid;
    int32_t mediaType;
  } cases[] = {
      {CLSID_VideoFormatInfo, IID_IVideoFormatInfo, kMediaTypeVideo},
      {CLSID_AudioFormatInfo, IID_IAudioFormatInfo, kMediaTypeAudio},
  };
  for (const auto& c : cases) {
    ComPtr<IMediaFormat> format;
    ASSERT_EQ(QelCreateInstance(c.clsid, nullptr, IID_IMediaFormat, format.OutVoid()), S_OK);
    int32_t type = 0;
    EXPECT_EQ(format->get_MediaType(&type), S_OK);
    EXPECT_EQ(type, c.mediaType);
    ComPtr<IUnknown> setting;
    ASSERT_EQ(format->CopySetting(setting.Out()), S_OK);
    // Both sides are compared as IUnknown, because in COM only that pointer identifies an object;
    // pointers to its other interfaces may differ.
    EXPECT_EQ(setting.Get(), QueryAs<IUnknown>(format).Get());
    // The host reads the description through the format interface.
    ComPtr<IUnknown> typed;
    EXPECT_EQ(setting->QueryInterface(c.iid, typed.OutVoid()), S_OK);
    EXPECT_EQ(format->CopySetting(nullptr), E_POINTER);
  }
}

}  // namespace
}  // namespace qelps
