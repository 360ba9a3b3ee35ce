#pragma once
// A host driving the program stream multiplexer through its public interfaces, as an
// application would: one sample per picture, output collected from ReceiveData.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"

namespace qelps::test {

inline ComPtr<ISampleData> MakeSample(const std::vector<uint8_t>& bytes, std::optional<double> timeMs = {}) {
  ComPtr<ISampleData> s;
  if (Failed(QelCreateInstance(CLSID_SampleData, s.Out())) || !s) return nullptr;
  if (Failed(s->Allocate(static_cast<int32_t>(bytes.size())))) return nullptr;
  uint8_t* p = nullptr;
  s->get_Buffer(&p);
  if (!bytes.empty() && p) std::memcpy(p, bytes.data(), bytes.size());
  if (timeMs) s->put_Time(*timeMs);
  return s;
}

inline ComPtr<IQELPSMuxer> MakeMuxer() {
  ComPtr<IQELPSMuxer> m;
  QelCreateInstance(CLSID_QELPSMuxer, m.Out());
  return m;
}

// Appends the bytes of one ReceiveData call to out; answers its result.
inline HRESULT Receive(IQELPSMuxer* m, int32_t mode, std::vector<uint8_t>& out) {
  ComPtr<IUnknown> sample;
  const HRESULT hr = m->ReceiveData(mode, sample.Out());
  if (!sample) return hr;
  ComPtr<ISampleData> data = QueryAs<ISampleData>(sample);
  if (!data) return E_NOINTERFACE;
  int32_t size = 0;
  uint8_t* p = nullptr;
  data->get_DataSize(&size);
  data->get_Buffer(&p);
  if (p && size > 0) out.insert(out.end(), p, p + size);
  return hr;
}

struct TMuxRun {
  std::vector<uint8_t> output;
  int32_t sectorSize = 0;
  int32_t paddingSize = 0;
  HRESULT firstError = S_OK;
};

// Multiplexes the samples as one video stream 0xE000 with the preset. interleave: a
// ReceiveData(0) after every sample; otherwise all samples first. Ends with ReceiveData(1).
inline TMuxRun MuxVideo(const std::vector<std::vector<uint8_t>>& samples, int32_t preset, bool interleave,
                        const std::vector<std::optional<double>>& times = {}) {
  TMuxRun run;
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  if (!m) {
    run.firstError = E_FAIL;
    return run;
  }
  auto note = [&](HRESULT hr) {
    if (Failed(hr) && Succeeded(run.firstError)) run.firstError = hr;
  };
  note(m->Reset(preset));
  m->get_SectorSize(&run.sectorSize);
  m->get_PaddingSize(&run.paddingSize);
  note(m->AddStream(0xE000, 0));
  for (size_t i = 0; i < samples.size(); ++i) {
    ComPtr<ISampleData> s = MakeSample(samples[i], i < times.size() ? times[i] : std::nullopt);
    note(m->SendData(0xE000, s.Get()));
    if (interleave) note(Receive(m.Get(), 0, run.output));
  }
  note(Receive(m.Get(), kMuxModeEndOfInput, run.output));
  return run;
}

}  // namespace qelps::test
