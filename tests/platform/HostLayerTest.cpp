// The public host layer: smart pointer, result text, bytes to sample, the audio format block,
// the typed presets and modes, and what the public headers leave defined.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "qelps/AudioFormatBlock.h"
#include "qelps/ComHost.h"
#include "qelps/ComPtr.h"
#include "qelps/ConnectionPoint.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"
#include "qelps/NavData.h"
#include "qelps/ResultText.h"
#include "qelps/SampleFromBytes.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "qelps/Version.h"
#include "qelps/VobSet.h"

// Every public header is included above: none may leave the classic unprefixed macros behind
// (they would collide with a host's own or another library's).
#if defined(FAILED) || defined(SUCCEEDED)
#error "a public header defines FAILED or SUCCEEDED"
#endif

namespace qelps {
namespace {

TEST(HostLayer, PublicHeadersDefineOnlyPrefixedMacros) {
  // Captures the name in the first #define of a line, with optional blanks before and after the
  // hash sign. The headers are scanned as text because a macro that is defined and later undefined
  // would not show up in a preprocessor check.
  const std::regex define(R"(^\s*#\s*define\s+(\w+))");
  int headers = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QELPS_SOURCE_DIR) + "/include/qelps")) {
    if (e.path().extension() != ".h") continue;
    ++headers;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, define)) {
        // Searching backwards from position 0 can match only at the start: QELPS_FAILED gives 0,
        // while a name with the prefix further in gives npos.
        EXPECT_EQ(m[1].str().rfind("QELPS_", 0), 0u) << e.path().filename() << ": " << line;
      }
    }
  }
  // Keeps the test from passing merely because the loop found hardly any headers to look at.
  EXPECT_GT(headers, 10);
  // S_FALSE is a nonzero success code, so a macro that compared with S_OK would fail here.
  static_assert(QELPS_FAILED(E_FAIL) && QELPS_SUCCEEDED(S_FALSE) && !QELPS_FAILED(S_OK));
}

// Every class identifier the public headers declare is built into the module; one that is not
// would answer CLASS_E_CLASSNOTAVAILABLE, and this names it.
TEST(HostLayer, EveryPublicClassIsCreatable) {
  // Group 1 is the constant's name and group 2 its braced GUID. The raw string needs the delimiter
  // "re" because the pattern itself contains a closing parenthesis followed by a quote, which
  // would end a plain one.
  const std::regex clsid(R"re(CLSID\s+(CLSID_\w+)\s*=\s*MakeGuid\("(\{[0-9A-Fa-f-]+\})"\))re");
  int classes = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QELPS_SOURCE_DIR) + "/include/qelps")) {
    std::ifstream in(e.path());
    // Read as one string, not by line, so that a declaration broken across lines still matches
    // through \s. The string must outlive the loop, as the matches point into it.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), clsid), end; m != end; ++m) {
      ++classes;
      const std::optional<GUID> id = ParseGuid((*m)[2].str());
      // Stops the test here, because the next steps dereference the parsed value.
      ASSERT_TRUE(id) << (*m)[1];
      ComPtr<IUnknown> object;
      const HRESULT hr = QelCreateInstance(*id, object.Out());
      EXPECT_EQ(hr, S_OK) << (*m)[1] << " (" << e.path().filename().string() << "): " << QelResultText(hr);
    }
  }
  // If the declarations changed form and the pattern stopped matching, the loop would check
  // nothing; this minimum exposes that.
  EXPECT_GE(classes, 15);
}

// Names against the values every component host knows them by, not against our constants.
TEST(HostLayer, ResultNamesMatchTheirWellKnownValues) {
  const struct {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0x00000000u, "S_OK"},          {0x00000001u, "S_FALSE"},
      {0x80004001u, "E_NOTIMPL"},     {0x80004002u, "E_NOINTERFACE"},
      {0x80004003u, "E_POINTER"},     {0x80004005u, "E_FAIL"},
      {0x8000FFFFu, "E_UNEXPECTED"},  {0x8007000Eu, "E_OUTOFMEMORY"},
      {0x80070057u, "E_INVALIDARG"},  {0x80070005u, "E_ACCESSDENIED"},
      {0x80040110u, "CLASS_E_NOAGGREGATION"}, {0x80040111u, "CLASS_E_CLASSNOTAVAILABLE"},
      {0x80040154u, "REGDB_E_CLASSNOTREG"},   {0x800401F3u, "CO_E_CLASSSTRING"},
      {0x800401F8u, "CO_E_DLLNOTFOUND"},      {0x800401F9u, "CO_E_ERRORINDLL"},
      {0x80040200u, "CONNECT_E_NOCONNECTION"}, {0x80040202u, "CONNECT_E_CANNOTCONNECT"},
      {0x80020003u, "DISP_E_MEMBERNOTFOUND"},  {0x80020005u, "DISP_E_TYPEMISMATCH"},
      {0x80020006u, "DISP_E_UNKNOWNNAME"},     {0x8002000Eu, "DISP_E_BADPARAMCOUNT"},
  };
  for (const auto& c : cases) {
    const char* name = QelResultName(MakeResult(c.code));
    // An unknown code yields a null name, so this must stop the test before the string comparison.
    ASSERT_NE(name, nullptr) << std::hex << c.code;
    EXPECT_STREQ(name, c.name);
  }
  // One entry per code, so that a lookup cannot answer the wrong name.
  for (size_t i = 0; i < std::size(kQelResults); ++i)
    for (size_t j = i + 1; j < std::size(kQelResults); ++j)
      EXPECT_NE(kQelResults[i].code, kQelResults[j].code) << kQelResults[i].name << " " << kQelResults[j].name;
}

TEST(HostLayer, ResultTextNamesCodeAndMeaning) {
  EXPECT_EQ(QelResultText(E_INVALIDARG), "E_INVALIDARG (0x80070057): an argument is not valid");
  EXPECT_EQ(QelResultText(CLASS_E_CLASSNOTAVAILABLE),
            "CLASS_E_CLASSNOTAVAILABLE (0x80040111): this module provides no such class");
  // A code without a table entry still gets text: eight hex digits, then a wording picked by the
  // sign bit. 0x80001234 has it set and reads as a failure, 7 does not and reads as a success.
  EXPECT_EQ(QelResultText(MakeResult(0x80001234u)), "0x80001234: unknown failure");
  EXPECT_EQ(QelResultText(7), "0x00000007: unknown success code");
  // Unlike the text, the name has no fallback, so callers have to expect null.
  EXPECT_EQ(QelResultName(MakeResult(0x80001234u)), nullptr);
  // What a host sees for a class this module does not build.
  constexpr CLSID kNotBuilt = MakeGuid("{0BADC0DE-0000-4000-8000-0000000000AA}");
  ComPtr<IUnknown> object;
  const HRESULT hr = QelCreateInstance(kNotBuilt, object.Out());
  EXPECT_STREQ(QelResultName(hr), "CLASS_E_CLASSNOTAVAILABLE");
  EXPECT_FALSE(object);
}

TEST(HostLayer, ComPtrQueriesAndCounts) {
  ComPtr<ISampleData> sample;
  ASSERT_EQ(QelCreateInstance(CLSID_CompressedVideoSample, sample.Out()), S_OK);
  // Query takes a reference of its own, so sample and video now hold the object together, which
  // the counts below rely on.
  auto video = ComPtr<ICompressedVideoSample>::Query(sample.Get());
  ASSERT_TRUE(video);
  EXPECT_EQ(static_cast<ISampleData*>(video.Get()), sample.Get()) << "same object, other interface";
  EXPECT_FALSE(QueryAs<ICompressedAudioSample>(sample)) << "an interface the object lacks gives an empty pointer";
  // A null source is allowed and gives an empty pointer.
  EXPECT_FALSE(ComPtr<ISampleData>::Query(static_cast<IUnknown*>(nullptr)));
  // Two holders now: adding one more and releasing it leaves two.
  EXPECT_EQ(sample->AddRef(), 3u);
  EXPECT_EQ(sample->Release(), 2u);
  video.Reset();
  // With video reset one holder is left, so the count goes to 2 and back to 1. A higher number
  // would mean that the failed queries or Reset had left a reference behind.
  EXPECT_EQ(sample->AddRef(), 2u);
  EXPECT_EQ(sample->Release(), 1u);
}

// Compares the sample's size and content with bytes. The size starts at -1, which matches no
// vector, so a getter that writes nothing cannot pass for an empty sample. The size is compared
// first because std::equal reads as many bytes from data as the vector has.
bool SampleHolds(ISampleData* s, const std::vector<uint8_t>& bytes) {
  int32_t size = -1;
  uint8_t* data = nullptr;
  s->get_DataSize(&size);
  s->get_Buffer(&data);
  if (size != static_cast<int32_t>(bytes.size())) return false;
  // For an empty sample the buffer pointer is not looked at.
  return bytes.empty() || std::equal(bytes.begin(), bytes.end(), data);
}

TEST(HostLayer, BytesToSample) {
  const std::vector<uint8_t> bytes = {0, 0, 1, 0xB3, 0x16, 0x00};
  ComPtr<ISampleData> s;
  ASSERT_EQ(QelMakeSample(bytes, 40.0, s.Out()), S_OK);
  ASSERT_TRUE(SampleHolds(s.Get(), bytes));
  VARIANT_BOOL present = 0;
  double ms = 0;
  s->get_TimePresent(&present);
  s->get_Time(&ms);
  EXPECT_EQ(present, VARIANT_TRUE);
  EXPECT_EQ(ms, 40.0);

  ComPtr<ISampleData> untimed;
  // No time is different from time 0: nullopt leaves the sample without one.
  ASSERT_EQ(QelMakeSample(bytes, std::nullopt, untimed.Out()), S_OK);
  untimed->get_TimePresent(&present);
  // present was VARIANT_TRUE from the timed sample, so this also proves that the getter wrote it.
  EXPECT_EQ(present, VARIANT_FALSE);

  // Refilling an existing sample replaces its bytes and keeps its time.
  const std::vector<uint8_t> shorter = {9, 8};
  ASSERT_EQ(QelFillSample(s.Get(), shorter), S_OK);
  EXPECT_TRUE(SampleHolds(s.Get(), shorter));
  s->get_Time(&ms);
  EXPECT_EQ(ms, 40.0);
  // Filling with nothing is valid and leaves a sample of size 0.
  ASSERT_EQ(QelFillSample(s.Get(), {}), S_OK);
  EXPECT_TRUE(SampleHolds(s.Get(), {}));

  EXPECT_EQ(QelFillSample(nullptr, bytes), E_POINTER);
  EXPECT_EQ(QelMakeSample(bytes, 0.0, nullptr), E_POINTER);
}

// The block's bytes as the classic wave-format layout spells them, written out by hand.
TEST(HostLayer, AudioFormatBlockLayoutAndAudioSample) {
  // extraSize is not set here and shows up as the two zero bytes that end the expected block.
  TAudioFormatBlock block;
  block.formatTag = 0x50;
  block.channels = 2;
  block.samplesPerSec = 48000;
  block.avgBytesPerSec = 24000;
  block.blockAlign = 1;
  block.bitsPerSample = 16;
  // Numbers are little-endian: 48000 is 0xBB80, stored as 80 BB 00 00, and 24000 is 0x5DC0, stored
  // as C0 5D 00 00. The field widths 2+2+4+4+2+2+2 add up to 18 bytes.
  const std::vector<uint8_t> expected = {0x50, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0,
                                         0x5D, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00};
  uint8_t written[TAudioFormatBlock::kSize] = {};
  block.Write(written);
  EXPECT_EQ(std::vector<uint8_t>(written, written + sizeof written), expected);
  EXPECT_EQ(TAudioFormatBlock::Read(expected.data()), block);

  const std::vector<uint8_t> audio = {0xFF, 0xFD, 0x90, 0x00};
  ComPtr<ISampleData> s;
  ASSERT_EQ(QelMakeAudioSample(block, audio, 24.0, s.Out()), S_OK);
  // An audio sample is the block followed directly by the audio: 18 + 4 = 22 bytes here.
  std::vector<uint8_t> whole = expected;
  whole.insert(whole.end(), audio.begin(), audio.end());
  EXPECT_TRUE(SampleHolds(s.Get(), whole));
  double ms = 0;
  s->get_Time(&ms);
  EXPECT_EQ(ms, 24.0);

  TAudioFormatBlock withExtra = block;
  // A block that announces extra bytes is refused. s still holds the sample made above, so the
  // check after the call shows that failure also empties the output.
  withExtra.extraSize = 2;
  EXPECT_EQ(QelMakeAudioSample(withExtra, audio, 0.0, s.Out()), E_INVALIDARG);
  EXPECT_FALSE(s);
}

// The typed names reach the presets and defaults they claim.
TEST(HostLayer, TypedPresetsAndModes) {
  // Dvd and DvdNoNav agree in sector size and mux rate; here only the video timestamps tell them
  // apart.
  const struct {
    EMuxPreset preset;
    int32_t sectorSize, muxRate;
    EMuxTimestampsMode videoStamps;
  } cases[] = {
      {EMuxPreset::Mpeg1, 2324, 0, EMuxTimestampsMode::All},
      {EMuxPreset::Mpeg1Sector, 2324, 0, EMuxTimestampsMode::All},
      {EMuxPreset::Mpeg2, 2048, 0, EMuxTimestampsMode::All},
      {EMuxPreset::Mpeg2Sector, 2324, 0, EMuxTimestampsMode::All},
      {EMuxPreset::Dvd, 2048, 25200, EMuxTimestampsMode::IOnly},
      {EMuxPreset::DvdNoNav, 2048, 25200, EMuxTimestampsMode::All},
      {EMuxPreset::Stored, 2048, 0, EMuxTimestampsMode::All},
  };
  ComPtr<IQELPSMuxer> m;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSMuxer, m.Out()), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(QelValue(c.preset));
    // One muxer serves all cases, so Reset has to replace whatever the case before it left behind.
    ASSERT_EQ(m->Reset(QelValue(c.preset)), S_OK);
    int32_t v = 0;
    m->get_SectorSize(&v);
    EXPECT_EQ(v, c.sectorSize);
    m->get_MuxRate(&v);
    EXPECT_EQ(v, c.muxRate);
    // Timestamp and align modes are kept per stream, so the streams must exist before their
    // defaults can be read. 0xE000 is the video stream and 0xC000 the audio stream.
    ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
    ASSERT_EQ(m->AddStream(0xC000, 0), S_OK);
    m->get_TimestampsMode(0xE000, &v);
    EXPECT_EQ(v, QelValue(c.videoStamps));
    m->get_AlignMode(0xE000, &v);
    EXPECT_EQ(v, QelValue(EMuxAlignMode::IPictures));
    m->get_AlignMode(0xC000, &v);
    EXPECT_EQ(v, QelValue(EMuxAlignMode::None));
  }
  // Typed flags combined with | must give the same number as the plain constants, so both
  // spellings can be used with the same call.
  EXPECT_EQ(QelValue(EMuxMode::EndOfInput | EMuxMode::SectionEnd), kMuxModeEndOfInput | kMuxModeSectionEnd);
}

}  // namespace
}  // namespace qelps
