/*
 * Drives a DVD multiplexer with pictures and prepared audio samples merged by decode time, opens
 * cells on the way, and collects the output and the cell events. MuxDvd connects its sink before
 * it configures anything, then resets, adds the streams, runs the optional setup and opens the
 * first cell, and only then sends data. The multiplexer and the sink go back in the result, so a
 * test can go on using them.
 */
#include "support/DvdMuxHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "support/M2vSplitter.h"

namespace qelps::test {
namespace {

// When stamped is false the time stays unset, whatever timeMs holds; that is how pictures are sent
// without times.
ComPtr<ISampleData> Sample(const uint8_t* head, size_t headBytes, const uint8_t* data, size_t n, double timeMs,
                           bool stamped) {
  ComPtr<ISampleData> s;
  if (Failed(QelCreateInstance(CLSID_SampleData, s.Out())) || !s) return s;
  s->Allocate(int32_t(headBytes + n));
  uint8_t* buffer = nullptr;
  s->get_Buffer(&buffer);
  if (headBytes) std::memcpy(buffer, head, headBytes);
  if (n) std::memcpy(buffer + headBytes, data, n);
  if (stamped) s->put_Time(timeMs);
  return s;
}

struct TQueued {
  double orderMs;
  int stream;  // -1 video
  size_t index;
};

}  // namespace

// Records finalized cells as pairs of VOBID and CELLID; any other event, or one with an unexpected
// argument count, goes to otherCalls. The during hook runs after the recording, so it already sees
// the current event, and it runs while the caller is still waiting. The result is whatever the
// test put in answer.
HRESULT CCellSink::Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                          uint32_t*) {
  if (id != mux_dispid::OnFinalizeCell || !params || params->cArgs != 2) {
    otherCalls.push_back(id);
  } else {
    // Arguments arrive in reverse order: CELLID, then VOBID.
    cells.emplace_back(params->rgvarg[1].lVal, params->rgvarg[0].lVal);
  }
  if (during) during();
  return answer;
}

RefPtr<CCellSink> MakeCellSink() {
  RefPtr<CCellSink> s(new CCellSink);
  return s;
}

// Gives the cookie that UnadviseSink needs; 0 stands for a failure at any step.
uint32_t AdviseSink(IUnknown* muxer, IUnknown* sink) {
  ComPtr<IConnectionPointContainer> c = QueryAs<IConnectionPointContainer>(muxer);
  if (!c) return 0;
  ComPtr<IConnectionPoint> p;
  if (Failed(c->FindConnectionPoint(IID__IQELDVDMuxerEvents, p.Out())) || !p) return 0;
  uint32_t cookie = 0;
  if (Failed(p->Advise(sink, &cookie))) return 0;
  return cookie;
}

HRESULT UnadviseSink(IUnknown* muxer, uint32_t cookie) {
  ComPtr<IConnectionPointContainer> c = QueryAs<IConnectionPointContainer>(muxer);
  if (!c) return E_NOINTERFACE;
  ComPtr<IConnectionPoint> p;
  const HRESULT hr = c->FindConnectionPoint(IID__IQELDVDMuxerEvents, p.Out());
  if (Failed(hr)) return hr;
  return p->Unadvise(cookie);
}

// Appends to out without clearing it, so repeated calls build up one stream. When no object comes
// back, out is untouched and the call's own result is passed on, which lets a caller tell success
// without output from an error.
HRESULT ReceiveInto(IQELDVDMuxer* m, int32_t mode, std::vector<uint8_t>& out) {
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

TDvdMuxResult MuxDvd(const std::vector<uint8_t>& m2v, const std::vector<TMuxAudioInput>& audio,
                     const TDvdMuxOptions& o) {
  TDvdMuxResult r;
  if (Failed(QelCreateInstance(CLSID_QELDVDMuxer, r.mux.Out())) || !r.mux) {
    ADD_FAILURE() << "no DVD multiplexer";
    return r;
  }
  IQELDVDMuxer* mux = r.mux.Get();
  r.sink = MakeCellSink();
  EXPECT_NE(AdviseSink(mux, static_cast<_IQELDVDMuxerEvents*>(r.sink.Get())), 0u);
  EXPECT_EQ(mux->Reset(4), S_OK);
  EXPECT_EQ(mux->AddStream(0xE000, 0), S_OK);
  for (const auto& a : audio) EXPECT_EQ(mux->AddStream(a.streamId, 0), S_OK);
  if (o.setup) o.setup(mux);
  EXPECT_EQ(mux->CellAdd(1, 1), S_OK);

  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  std::vector<double> videoPts(pictures.size());
  int displayBase = 0, inGop = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    // A new group restarts the temporal references, so the pictures of earlier groups are added
    // first. After a group of 15, the picture with reference 1 is number 16 in display order.
    if (pictures[i].gop) {
      displayBase += inGop;
      inGop = 0;
    }
    videoPts[i] = o.startMs + (displayBase + pictures[i].temporalReference) * o.frameMs;
    ++inGop;
  }
  std::vector<TQueued> order;
  // These times decide only the sending order; the samples themselves carry videoPts. Picture 0
  // sorts one frame ahead of startMs.
  for (size_t i = 0; i < pictures.size(); ++i) order.push_back({o.startMs + (double(i) - 1) * o.frameMs, -1, i});
  for (size_t k = 0; k < audio.size(); ++k) {
    for (size_t i = 0; i < audio[k].sampleStarts.size(); ++i) order.push_back({audio[k].sampleTimesMs[i], int(k), i});
  }
  std::stable_sort(order.begin(), order.end(), [](const TQueued& a, const TQueued& b) { return a.orderMs < b.orderMs; });

  int gops = 0;
  int nextCell = 2;
  // The afterReceive hook runs after each receive, including the last, when r.vob already holds
  // the new bytes.
  auto drain = [&](int32_t mode) {
    EXPECT_EQ(ReceiveInto(mux, mode, r.vob), S_OK);
    if (o.afterReceive) o.afterReceive(mux);
  };
  for (const TQueued& q : order) {
    ComPtr<ISampleData> sample;
    uint16_t id = 0xE000;
    if (q.stream < 0) {
      const TM2vSample& p = pictures[q.index];
      if (p.gop) {
        // A cell opens just before the first picture of a group is sent, so cells begin on group
        // boundaries. With cellEveryGops at 2, groups 0 and 1 stay in cell 1, and groups 2 and 4
        // open cells 2 and 3. The test for gops > 0 keeps the first group in the cell that was
        // opened before the loop.
        if (o.cellEveryGops > 0 && gops > 0 && gops % o.cellEveryGops == 0) {
          EXPECT_EQ(mux->CellAdd(1, nextCell++), S_OK);
        }
        ++gops;
      }
      sample = Sample(nullptr, 0, &m2v[p.offset], p.size, videoPts[q.index], o.stampVideo);
    } else {
      const TMuxAudioInput& a = audio[size_t(q.stream)];
      const size_t from = a.sampleStarts[q.index];
      const size_t to = q.index + 1 < a.sampleStarts.size() ? a.sampleStarts[q.index + 1] : a.es.size();
      uint8_t head[TAudioFormatBlock::kSize];
      a.block.Write(head);
      sample = Sample(head, sizeof head, &a.es[from], to - from, a.sampleTimesMs[q.index], true);
      id = a.streamId;
    }
    EXPECT_EQ(mux->SendData(id, sample.Get()), S_OK);
    drain(0);
  }
  drain(kMuxModeEndOfInput);
  return r;
}

}  // namespace qelps::test
