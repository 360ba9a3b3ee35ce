/*
 * Pins the position of interface methods in their virtual tables. Each table row names a method,
 * finds its slot from the member pointer and states the slot it must have; one loop then compares
 * the two. Callers built against these interfaces call by position and not by name, so adding,
 * removing or reordering a virtual method shifts the ones after it and breaks such callers even
 * though everything here still compiles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/VtableSlot.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

using testing::VtableSlot;

// Holds the slot found beside the slot required, with the method's name for the failure message.
struct TSlot {
  std::string name;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

// The # operator turns both arguments into text, so SLOT(IUnknown, AddRef, 1) is labelled
// "IUnknown::AddRef". The method must not be overloaded, or taking its address would be ambiguous.
#define SLOT(I, fn, n) TSlot{#I "::" #fn, VtableSlot(&I::fn), n}

// Slots count from 0 and include the inherited ones. IDispatch ends at slot 6, so an interface
// derived straight from it starts at 7, as IAudioProbe does with Initialize. ISampleData ends at
// 23, which puts the first method of the compressed audio sample at 24. A method added to a base
// interface would therefore move the slots of everything derived from it.
TEST(SampleInterfaceSlots, OperationsLandWhereNumbered) {
  const std::vector<TSlot> slots = {
      SLOT(IUnknown, QueryInterface, 0), SLOT(IUnknown, AddRef, 1), SLOT(IUnknown, Release, 2),
      SLOT(IDispatch, GetTypeInfoCount, 3), SLOT(IDispatch, Invoke, 6),
      // Sample data.
      SLOT(ISampleData, Allocate, 9), SLOT(ISampleData, get_Buffer, 10), SLOT(ISampleData, get_DataSize, 12),
      SLOT(ISampleData, put_DataSize, 13), SLOT(ISampleData, put_Discontinuity, 15),
      SLOT(ISampleData, get_TimePresent, 16), SLOT(ISampleData, get_Time, 17), SLOT(ISampleData, put_Time, 18),
      SLOT(ISampleData, put_Duration, 21), SLOT(ISampleData, put_SyncPoint, 23),
      // Derived samples continue after the base's last slot.
      SLOT(ICompressedVideoSample, Allocate, 9), SLOT(ICompressedVideoSample, put_FourCC, 25),
      SLOT(ICompressedVideoSample, get_PictureType, 27), SLOT(ICompressedVideoSample, put_PictureType, 28),
      SLOT(ICompressedAudioSample, get_FormatTag, 24),
      // Format descriptions.
      SLOT(IMediaFormat, CopySetting, 8),
      SLOT(IVideoFormatInfo, put_FourCC, 14), SLOT(IVideoFormatInfo, put_BitRate, 16),
      SLOT(IVideoFormatInfo, put_FrameRate, 18), SLOT(IVideoFormatInfo, put_Width, 20),
      SLOT(IVideoFormatInfo, put_Height, 22), SLOT(IVideoFormatInfo, put_Chroma, 24),
      SLOT(IVideoFormatInfo, put_AspectX, 26), SLOT(IVideoFormatInfo, put_AspectY, 28),
      SLOT(IVideoFormatInfo, put_SubType, 31), SLOT(IVideoFormatInfo, put_Version, 33),
      SLOT(IVideoFormatInfo, put_ConstantRate, 41), SLOT(IVideoFormatInfo, put_Profile, 45),
      SLOT(IVideoFormatInfo, put_Level, 47), SLOT(IVideoFormatInfo, put_LowDelay, 49),
      SLOT(IVideoFormatInfo, put_Interlaced, 55), SLOT(IVideoFormatInfo, put_DisplayWidth, 83),
      SLOT(IVideoFormatInfo, put_DisplayHeight, 85), SLOT(IVideoFormatInfo, put_VbvBufferSize, 87),
      SLOT(IVideoFormatInfo, put_ColourDescription, 89), SLOT(IVideoFormatInfo, put_ColourPrimaries, 91),
      SLOT(IVideoFormatInfo, put_TransferCharacteristics, 93),
      SLOT(IVideoFormatInfo, put_MatrixCoefficients, 95), SLOT(IVideoFormatInfo, put_IntraMatrix, 97),
      SLOT(IVideoFormatInfo, put_NonIntraMatrix, 99), SLOT(IVideoFormatInfo, put_SequenceHeader, 101),
      SLOT(IAudioFormatInfo, put_FormatTag, 14), SLOT(IAudioFormatInfo, put_SamplesPerSec, 16),
      SLOT(IAudioFormatInfo, put_BitRate, 18), SLOT(IAudioFormatInfo, put_Channels, 20),
      SLOT(IAudioFormatInfo, put_BitsPerSample, 22), SLOT(IAudioFormatInfo, put_BlockAlign, 24),
      SLOT(IAudioFormatInfo, put_ChannelMask, 27),
      // Audio probe and its result.
      SLOT(IAudioProbe, Initialize, 7), SLOT(IAudioProbe, Examine, 9), SLOT(IAudioProbe, get_Format, 30),
      SLOT(IAudioProbeResult, get_SamplesPerSec, 7), SLOT(IAudioProbeResult, get_BitRate, 8),
      SLOT(IAudioProbeResult, get_Channels, 11), SLOT(IAudioProbeResult, get_ChannelMask, 12),
      SLOT(IAudioProbeResult, get_BitsPerSample, 13), SLOT(IAudioProbeResult, get_FormatTag, 14),
      SLOT(IAudioProbeResult, get_BlockAlign, 16),
  };
  // The check is non-fatal, so one run lists all the methods that moved, and the first name in an
  // interface points to where the shift began.
  for (const TSlot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.name;
}

}  // namespace
}  // namespace qelps
