#include "framing/CRawVideoDemuxer.h"

#include "bitstream/CBitStreamFind.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {
constexpr int32_t kVideoKind = 1;
}

CRawVideoDemuxer::CRawVideoDemuxer() : framer_(std::make_unique<CBitStreamVideo>()), storage_(framer_->Storage()) {
  framer_->SetKind(kVideoKind);
}

CRawVideoDemuxer::~CRawVideoDemuxer() = default;

void CRawVideoDemuxer::Restart() {
  storage_->Clear();
  framer_->ClearData();
  endOfInput_ = false;
}

void CRawVideoDemuxer::Clear() {
  storage_->Clear();
  // A picture in progress refers to bytes that are gone.
  framer_->AbandonPicture();
  endOfInput_ = false;
}

HRESULT CRawVideoDemuxer::Append(const uint8_t* data, int32_t size) {
  if (endOfInput_ || !data || size <= 0) return S_OK;
  const int32_t r = storage_->Append(data, size, true);
  return r == CStreamStorage::kOutOfMemory ? E_OUTOFMEMORY : S_OK;
}

HRESULT CRawVideoDemuxer::ReceiveData(IUnknown** out) {
  if (!framer_->IsEnabled()) return S_OK;
  int32_t r = framer_->FindFrame();
  // The end of input closes the last picture where the input ends; no end code is appended,
  // so the last frame holds input bytes only.
  if (r != 0 && endOfInput_) r = framer_->FinishFrame();
  if (r != 0) return S_OK;
  const HRESULT hr = framer_->TakeSample(out);
  framer_->Reader()->ReleaseConsumed();
  return hr;
}

HRESULT CRawVideoDemuxer::GetSetting(IUnknown** out) { return framer_->GetSetting(out); }

int32_t CRawVideoDemuxer::GetSearchState() noexcept {
  const int32_t answer = searchState_;
  searchState_ = framer_->SearchState();
  return answer;
}

void CRawVideoDemuxer::PutSearchState(int32_t value) noexcept {
  searchState_ = value;
  framer_->SetSearchState(value);
}

void CRawVideoDemuxer::PutAutoCorrect(int16_t value) noexcept {
  autoCorrect_ = value;
  framer_->SetAutoCorrect(value);
}

}  // namespace qelps
