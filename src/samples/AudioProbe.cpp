/*
 * Takes the payload of a compressed audio sample, lets CAudioFormatDetector search it, and
 * repackages the audio from the detected offset behind a newly written format block. Examine
 * checks the arguments and turns a failed allocation into a result code, while ExamineSample does
 * the work. The stored result is replaced only after the output sample is complete, so get_Format
 * has something to hand out once an Examine has succeeded.
 */
#include "samples/AudioProbe.h"

#include <cstring>
#include <new>

#include "syntax/CAudioFormatDetector.h"
#include "platform/CComponent.h"
#include "platform/RefPtr.h"
#include "qelps/Samples.h"
#include "samples/SampleClasses.h"
#include "samples/TAudioFormatBlock.h"

namespace qelps {
namespace {

// The format found, read through getters.
class CAudioProbeResult final : public CComponent, public IAudioProbeResult {
 public:
  // Keeps its own copy of the detected format and has no setters, so a result never changes after
  // it is handed out.
  explicit CAudioProbeResult(const TDetectedAudioFormat& f) : format_(f) {}

  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()

  HRESULT get_SamplesPerSec(int32_t* v) override { return Answer(v, format_.sampleRate); }
  HRESULT get_BitRate(int32_t* v) override { return Answer(v, format_.bitRate); }
  HRESULT get_Channels(int32_t* v) override { return Answer(v, format_.channels); }
  HRESULT get_ChannelMask(int32_t* v) override { return Answer(v, int32_t(format_.channelMask)); }
  HRESULT get_BitsPerSample(int32_t* v) override { return Answer(v, format_.bitsPerSample); }
  HRESULT get_FormatTag(int32_t* v) override { return Answer(v, int32_t(format_.formatTag)); }
  HRESULT get_BlockAlign(int32_t* v) override { return Answer(v, format_.blockAlign); }
  QELPS_IMPLEMENT_RESERVED_SLOT(9)
  QELPS_IMPLEMENT_RESERVED_SLOT(10)
  QELPS_IMPLEMENT_RESERVED_SLOT(15)

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CAudioProbeResult, IAudioProbeResult>(),
        InterfaceEntry<CAudioProbeResult, IDispatch>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  // Shared by the getters so that each one rejects a null pointer in the same way.
  static HRESULT Answer(int32_t* out, int32_t value) noexcept {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  TDetectedAudioFormat format_;
};

class CAudioProbe final : public CComponent, public IAudioProbe {
 public:
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()

  // The value tunes nothing in this probe: every sample is searched from its first byte.
  HRESULT Initialize(int32_t) override { return S_OK; }

  // The output is cleared before any other check, so a caller that passed a valid out finds null
  // there after S_FALSE or an error.
  HRESULT Examine(ISampleData* in, ISampleData** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!in) return E_POINTER;
    // Keeps std::bad_alloc from leaving the interface method; callers see result codes only for
    // it.
    try {
      return ExamineSample(*in, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT get_Format(IAudioProbeResult** out) override { return result_.CopyTo(out); }

  QELPS_IMPLEMENT_RESERVED_SLOT(8)
  QELPS_IMPLEMENT_RESERVED_SLOT(10)
  QELPS_IMPLEMENT_RESERVED_SLOT(11)
  QELPS_IMPLEMENT_RESERVED_SLOT(12)
  QELPS_IMPLEMENT_RESERVED_SLOT(13)
  QELPS_IMPLEMENT_RESERVED_SLOT(14)
  QELPS_IMPLEMENT_RESERVED_SLOT(15)
  QELPS_IMPLEMENT_RESERVED_SLOT(16)
  QELPS_IMPLEMENT_RESERVED_SLOT(17)
  QELPS_IMPLEMENT_RESERVED_SLOT(18)
  QELPS_IMPLEMENT_RESERVED_SLOT(19)
  QELPS_IMPLEMENT_RESERVED_SLOT(20)
  QELPS_IMPLEMENT_RESERVED_SLOT(21)
  QELPS_IMPLEMENT_RESERVED_SLOT(22)
  QELPS_IMPLEMENT_RESERVED_SLOT(23)
  QELPS_IMPLEMENT_RESERVED_SLOT(24)
  QELPS_IMPLEMENT_RESERVED_SLOT(25)
  QELPS_IMPLEMENT_RESERVED_SLOT(26)
  QELPS_IMPLEMENT_RESERVED_SLOT(27)
  QELPS_IMPLEMENT_RESERVED_SLOT(28)
  QELPS_IMPLEMENT_RESERVED_SLOT(29)

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CAudioProbe, IAudioProbe>(),
        InterfaceEntry<CAudioProbe, IDispatch>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  HRESULT ExamineSample(ISampleData& in, ISampleData** out) {
    uint8_t* data = nullptr;
    int32_t size = 0;
    // A sample without bytes counts as nothing recognised, hence S_FALSE and not an error.
    if (Failed(in.get_Buffer(&data)) || Failed(in.get_DataSize(&size)) || !data || size <= 0) {
      return S_FALSE;
    }
    TAudioFormatBlock block;
    if (!TAudioFormatBlock::Parse(data, size_t(size), block)) return S_FALSE;
    const size_t audioOffset = block.PayloadOffset();
    const uint8_t* audio = data + audioOffset;
    // The subtraction is unsigned, so it depends on the payload of an accepted block starting
    // within size.
    const size_t audioSize = size_t(size) - audioOffset;
    const auto found = CAudioFormatDetector::Detect(audio, audioSize, block.formatTag);
    // Returning here leaves result_ untouched, so the format from an earlier success remains
    // readable.
    if (!found) return S_FALSE;

    // Result and sample are held in local references until the end; an early return releases them
    // and publishes neither.
    RefPtr<IAudioProbeResult> result;
    HRESULT hr = CreateComponent<CAudioProbeResult>(nullptr, IID_IAudioProbeResult,
                                                    result.OutVoid(),
                                                    *found);
    if (Failed(hr)) return hr;

    RefPtr<ISampleData> sample;
    hr = CreateCompressedAudioSample(nullptr, IID_ISampleData,
                                     sample.OutVoid());
    // A creation failure is reported under one fixed code, whereas a failing Allocate passes its
    // own code on.
    if (Failed(hr)) return QEL_E_SAMPLE_CREATE;
    // found->offset counts from audio, not from data. With 1000 input bytes, a payload offset of
    // 20 and a frame at 80, audioSize is 980 and kept is 900.
    const size_t kept = audioSize - found->offset;
    hr = sample->Allocate(int32_t(TAudioFormatBlock::kSize + kept));
    if (Failed(hr)) return hr;
    uint8_t* outData = nullptr;
    sample->get_Buffer(&outData);
    TAudioFormatBlock described;
    described.formatTag = found->formatTag;
    described.channels = uint16_t(found->channels);
    described.samplesPerSec = uint32_t(found->sampleRate);
    // Converts bits to bytes per second, so 128000 becomes 16000; integer division drops any
    // remainder.
    described.avgBytesPerSec = uint32_t(found->bitRate / 8);
    described.blockAlign = uint16_t(found->blockAlign);
    described.bitsPerSample = uint16_t(found->bitsPerSample);
    // With no extra bytes the payload starts right at kSize, which is where the copy below puts
    // it, whatever the size of the input's own block.
    described.extraSize = 0;
    described.Write(outData);
    std::memcpy(outData + TAudioFormatBlock::kSize, audio + found->offset, kept);

    // From here on nothing can fail, so the stored result and the returned sample belong to the
    // same input. Detach passes the sample's reference to the caller.
    result_ = std::move(result);
    *out = sample.Detach();
    return S_OK;
  }

  // Null until the first success. Later ones swap in a new object, so a caller still holding an
  // older result keeps its values.
  RefPtr<IAudioProbeResult> result_;
};

}  // namespace

HRESULT CreateAudioProbe(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CAudioProbe>(outer, iid, out);
}

}  // namespace qelps
