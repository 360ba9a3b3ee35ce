/*
 * Adds the program stream operations to the shared demultiplexer template, passing them to the
 * same engine under the same lock.
 */
#include "module/CQELPSDemuxer.h"

namespace qelps {

void* CQELPSDemuxer::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CQELPSDemuxer, IQELPSDemuxerEx>()};
  // The extended interface is tried first, then those of the template.
  if (void* p = LookupInterface(this, kTable, iid)) return p;
  return CQELDemuxerImpl::FindInterface(iid);
}

HRESULT CQELPSDemuxer::ReceiveAudio(uint16_t StreamID, double Duration, IUnknown** pData) {
  return lock_.Run([&] { return engine_.ReceiveAudio(StreamID, Duration, pData); });
}

HRESULT CQELPSDemuxer::get_SystemTime(double* pVal) {
  return lock_.Get(pVal, [&] { return engine_.SystemTime(); });
}

HRESULT CQELPSDemuxer::GetStreamParams(uint16_t aStreamID, uint32_t* aData) {
  // For an unknown stream the empty optional leaves *aData untouched, yet the call answers S_OK,
  // so callers should preset the value.
  return lock_.Get(aData, [&]() -> std::optional<uint32_t> {
    uint32_t params = 0;
    if (!engine_.GetStreamParams(aStreamID, params)) return std::nullopt;
    return params;
  });
}

HRESULT CQELPSDemuxer::SetStreamParams(uint16_t aStreamID, uint32_t aData) {
  return lock_.Run([&] { engine_.SetStreamParams(aStreamID, aData); });
}

// No named parameters are defined for the demultiplexer.
HRESULT CQELPSDemuxer::SetAdditionalParam(BSTR, VARIANT) {
  return lock_.Run([] {});
}

HRESULT CQELPSDemuxer::GetAdditionalParam(BSTR, VARIANT*) {
  // The value is never written, and even a null pointer gets S_OK.
  return lock_.Run([] {});
}

TDemuxBacklog CQELPSDemuxer::Backlog() {
  // Returns a plain struct instead of an HRESULT, so it locks directly; unlike under Run, an
  // exception would reach the caller.
  CMutexGuard guard(lock_.Mutex());
  return engine_.Backlog();
}

HRESULT CreateQELPSDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELPSDemuxer>(outer, iid, out);
}

}  // namespace qelps
