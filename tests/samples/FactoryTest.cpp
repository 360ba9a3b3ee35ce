/*
 * Creates sample and format objects by class id and checks which class and interface pairs
 * succeed, and which code each kind of refusal returns. Most calls use the untyped form, which
 * takes an interface id and a void pointer; the last test uses the typed form, which takes just
 * the class id and a typed pointer. A raw pointer that comes back from a successful call carries a
 * reference, so the tests pass it to Adopt, and the ComPtr releases it.
 */
#include <gtest/gtest.h>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

// Pairs a class with an interface it must answer; the name just labels a failure.
struct TClassCase {
  const char* name;
  CLSID clsid;
  IID iid;
};

// Every sample class is creatable by its class identifier and answers its interfaces.
TEST(SampleFactory, CreatesEveryClassByIdentifier) {
  const TClassCase cases[] = {
      {"SampleData", CLSID_SampleData, IID_ISampleData},
      {"CompressedVideoSample", CLSID_CompressedVideoSample, IID_ICompressedVideoSample},
      {"CompressedVideoSample as data", CLSID_CompressedVideoSample, IID_ISampleData},
      {"CompressedAudioSample", CLSID_CompressedAudioSample, IID_ICompressedAudioSample},
      {"CompressedAudioSample as data", CLSID_CompressedAudioSample, IID_ISampleData},
      {"VideoFormatInfo", CLSID_VideoFormatInfo, IID_IVideoFormatInfo},
      {"VideoFormatInfo as format", CLSID_VideoFormatInfo, IID_IMediaFormat},
      {"AudioFormatInfo", CLSID_AudioFormatInfo, IID_IAudioFormatInfo},
      {"AudioFormatInfo as format", CLSID_AudioFormatInfo, IID_IMediaFormat},
      {"identity", CLSID_SampleData, IID_IUnknown},
      {"dispatch", CLSID_VideoFormatInfo, IID_IDispatch},
  };
  for (const TClassCase& c : cases) {
    void* out = nullptr;
    ASSERT_EQ(QelCreateInstance(c.clsid, nullptr, c.iid, &out), S_OK) << c.name;
    ASSERT_NE(out, nullptr) << c.name;
    // Adopt takes over the reference without adding one. The cast from void works for every row
    // because the IUnknown methods come first in each interface's table.
    auto unknown = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(out));
    // Identity is the same whichever interface the object was created for.
    ComPtr<IUnknown> identity1, identity2;
    ASSERT_EQ(unknown->QueryInterface(IID_IUnknown, identity1.OutVoid()), S_OK);
    ASSERT_EQ(identity1->QueryInterface(IID_IUnknown, identity2.OutVoid()), S_OK);
    EXPECT_EQ(identity1.Get(), identity2.Get()) << c.name;
  }
}

TEST(SampleFactory, RefusesWithTheFactoryCodes) {
  const GUID unknownClass = MakeGuid("{00000000-1111-2222-3333-444444444444}");
  // The non-null start value makes the null check below meaningful: it passes only if the refused
  // call cleared the output.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(QelCreateInstance(unknownClass, nullptr, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, nullptr, IID_ISampleData, nullptr), E_POINTER);
  // The probe's interface id is not a class.
  EXPECT_EQ(QelCreateInstance(IID_ISampleData, nullptr, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);

  ComPtr<IUnknown> outer;
  ASSERT_EQ(QelCreateInstance(CLSID_SampleData, nullptr, IID_IUnknown, outer.OutVoid()), S_OK);
  out = reinterpret_cast<void*>(1);
  // Class and interface are both valid here, so the outer object alone causes the refusal.
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, outer.Get(), IID_ISampleData, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);

  out = reinterpret_cast<void*>(1);
  // The class exists but lacks the interface, which must be told apart from an unknown class by
  // its own code.
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, nullptr, IID_IVideoFormatInfo, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(SampleFactory, TypedFormAnswersTheInterface) {
  ISampleData* sample = nullptr;
  ASSERT_EQ(QelCreateInstance(CLSID_CompressedAudioSample, &sample), S_OK);
  auto held = ComPtr<ISampleData>::Adopt(sample);
  EXPECT_EQ(held->Allocate(4), S_OK);
  // The object was requested as plain sample data, yet it still answers for its own class's
  // interface and not for the video one.
  EXPECT_TRUE(QueryAs<ICompressedAudioSample>(held));
  EXPECT_FALSE(QueryAs<ICompressedVideoSample>(held));
}

}  // namespace
}  // namespace qelps
