#pragma once
// Runs the program stream multiplexer over (possibly damaged) samples: every call must return
// S_OK and every output sample must hold whole sectors; the end of input is flushed twice (a
// second flush must add nothing broken).

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "interop/RoundTripHost.h"
#include "qelps/ComPtr.h"
#include "qelps/Muxer.h"

namespace qelps::test {

struct TMuxed {
  Bytes ps;
  int32_t sector = 0;
};

struct TMuxSend {
  uint16_t id;
  const Bytes* bytes;
  double timeMs;  // < 0: no time
};

// `streams`: (stream id, stream type) in the order they are added.
inline TMuxed MuxDamaged(int preset, const std::vector<std::pair<uint16_t, int32_t>>& streams,
                         const std::vector<TMuxSend>& sends) {
  TMuxed m;
  ComPtr<IQELPSMuxer> mux;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSMuxer, mux.Out()), S_OK);
  if (!mux) return m;
  EXPECT_EQ(mux->Reset(preset), S_OK);
  mux->get_SectorSize(&m.sector);
  for (const auto& [id, type] : streams) EXPECT_EQ(mux->AddStream(id, type), S_OK);
  auto drain = [&](int32_t mode) {
    ComPtr<IUnknown> out;
    EXPECT_EQ(mux->ReceiveData(mode, out.Out()), S_OK);
    if (!out) return;
    const TOutFrame f = ReadFrame(out.Get(), false);
    EXPECT_EQ(f.bytes.size() % size_t(m.sector), 0u) << "whole sectors in every output sample";
    m.ps.insert(m.ps.end(), f.bytes.begin(), f.bytes.end());
  };
  for (const TMuxSend& s : sends) {
    ComPtr<ISampleData> sample = BytesSample(s.bytes->data(), s.bytes->size());
    if (s.timeMs >= 0) sample->put_Time(s.timeMs);
    EXPECT_EQ(mux->SendData(s.id, sample.Get()), S_OK);
    drain(0);
  }
  drain(kMuxModeEndOfInput);
  drain(kMuxModeEndOfInput);
  return m;
}

}  // namespace qelps::test
