#include "dvd/CHeldOutput.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/RefPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/CSampleData.h"
#include "samples/SampleClasses.h"

namespace qelps {

namespace {

// One map unit, a multiple of every sector size in use: whole chunks can hand their pages to a
// large output.
constexpr size_t kChunkSize = CLargeBuffer::kMapUnit;
// Chunks kept for reuse when nothing more is held (32 MiB): the rest go back. While more is
// held, up to as many as were ever in use at once are kept, so that the next cell after a cell
// end (which releases everything) fills memory that is already there.
constexpr size_t kSpareChunks = 16;
// Outputs from this size on take the pages of whole chunks along instead of copying them.
constexpr int64_t kMovePagesFrom = int64_t{8} << 20;
// Largest output handed out in one sample (the sample size is 32-bit); the rest follows.
constexpr int64_t kMaxOutputSample = int64_t{1} << 30;

// Bytes a streaming store writes at once (on a boundary of as many).
constexpr size_t kStreamLine = 16;

// Copies n bytes with stores that bypass the caches where the processor has them: held bytes
// are read again only once the VOBUs up to two minutes later exist, long after they would have
// left any cache, and on their way in they would push out what the multiplexer works on.
void StreamCopy(uint8_t* to, const uint8_t* from, size_t n) {
  if (n == 0) return;  // an empty payload has no buffer
#if defined(__SSE2__)
  constexpr size_t kLine = kStreamLine;
  const size_t head = std::min(n, (kLine - reinterpret_cast<uintptr_t>(to) % kLine) % kLine);
  std::memcpy(to, from, head);
  to += head;
  from += head;
  n -= head;
  for (; n >= kLine; n -= kLine, to += kLine, from += kLine) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  }
#endif
  std::memcpy(to, from, n);
}

void EndStreamCopies() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace

CHeldOutput::TChunk& CHeldOutput::ChunkWithRoom(size_t n) {
  if (!chunks_.empty() && kChunkSize - chunks_.back().size >= n) return chunks_.back();
  TChunk c;
  if (!spare_.empty() && n <= kChunkSize) {
    c = std::move(spare_.back());
    spare_.pop_back();
  } else {
    c.bytes = CLargeBuffer::Map(std::max(n, kChunkSize), 0, true);
    if (!c.bytes) throw std::bad_alloc();
  }
  c.size = 0;
  c.position = end_;
  chunks_.push_back(std::move(c));
  peakChunks_ = std::max(peakChunks_, chunks_.size());
  return chunks_.back();
}

int64_t CHeldOutput::Append(const CPacket& pack) {
  const size_t n = pack.TotalSize();
  TChunk& c = ChunkWithRoom(n);
  uint8_t* const to = c.bytes.Data() + c.size;
  // The headers, with the payload's first bytes up to a 16-byte line of the destination, are put
  // together here; the rest of the payload goes to its place straight from the packet.
  scratch_.clear();
  auto put = [this](const uint8_t* from, size_t k) { scratch_.insert(scratch_.end(), from, from + k); };
  for (const THeaderArea* a : {&pack.packHeader, &pack.systemHeader}) {
    if (a->length > 0) put(a->bytes, static_cast<size_t>(a->length));
  }
  put(pack.parserBlock.data(), pack.parserBlock.size());
  if (pack.pesHeader.length > 0) put(pack.pesHeader.bytes, static_cast<size_t>(pack.pesHeader.length));
  const size_t misalign = (reinterpret_cast<uintptr_t>(to) + scratch_.size()) % kStreamLine;
  const size_t lead = std::min(pack.payload.size(), (kStreamLine - misalign) % kStreamLine);
  put(pack.payload.data(), lead);
  StreamCopy(to, scratch_.data(), scratch_.size());
  StreamCopy(to + scratch_.size(), pack.payload.data() + lead, pack.payload.size() - lead);
  const int64_t at = end_;
  c.size += n;
  end_ += static_cast<int64_t>(n);
  return at;
}

void CHeldOutput::EndAppends() { EndStreamCopies(); }

void CHeldOutput::Patch(int64_t at, const uint8_t* bytes, size_t n) {
  if (at < released_) return;
  for (TChunk& c : chunks_) {
    if (at < c.position || at + static_cast<int64_t>(n) > c.position + static_cast<int64_t>(c.size)) continue;
    std::memcpy(c.bytes.Data() + (at - c.position), bytes, n);
    return;
  }
}

void CHeldOutput::Release(int64_t end) { released_ = std::clamp(end, released_, end_); }

void CHeldOutput::CopyOut(CLargeBuffer* to, uint8_t* buffer, int64_t n) {
  bool move = to != nullptr;
  size_t at = 0;  // of buffer
  while (n > 0) {
    TChunk& c = chunks_.front();
    const size_t k = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(c.size - frontUsed_)));
    // A whole chunk on the page grid of the output takes its pages along instead of a copy; it
    // is filled with fresh memory when used again.
    if (!(move && frontUsed_ == 0 && k == kChunkSize && CLargeBuffer::MovePages(*to, at, c.bytes, 0, k))) {
      std::memcpy(buffer + at, c.bytes.Data() + frontUsed_, k);
      // Once the system refuses, the rest is copied.
      move = move && !(frontUsed_ == 0 && k == kChunkSize);
    }
    at += k;
    n -= static_cast<int64_t>(k);
    frontUsed_ += k;
    // A chunk is done once handed out and no longer the one being filled.
    if (frontUsed_ == c.size && (chunks_.size() > 1 || c.size == kChunkSize)) {
      if (spare_.size() < std::max(kSpareChunks, peakChunks_)) spare_.push_back(std::move(c));
      chunks_.pop_front();
      frontUsed_ = 0;
    }
  }
}

HRESULT CHeldOutput::TakeReleased(ISampleData** out, int64_t& bytes) {
  if (out) *out = nullptr;
  if (chunks_.empty() || !out) return S_OK;
  const int64_t first = chunks_.front().position + static_cast<int64_t>(frontUsed_);
  const int64_t n = std::min(released_ - first, kMaxOutputSample);
  if (n <= 0) return S_OK;
  RefPtr<ISampleData> sample;
  if (n >= kMovePagesFrom) {
    // A large output (a cell end, the end of the input) is mostly whole chunks: their pages go
    // into the sample's buffer, laid out so that each chunk lands on a page boundary.
    if (Failed(CreateSampleData(nullptr, IID_ISampleData, sample.OutVoid())) || !sample) return QEL_E_SAMPLE_CREATE;
    CLargeBuffer buffer = CLargeBuffer::Map(static_cast<size_t>(n), frontUsed_);
    if (!buffer) return E_OUTOFMEMORY;
    CopyOut(&buffer, buffer.Data(), n);
    static_cast<CSampleData*>(sample.Get())->Adopt(std::move(buffer), static_cast<int32_t>(n));
  } else {
    if (Failed(QelCreateInstance(CLSID_SampleData, sample.Out())) || !sample) return QEL_E_SAMPLE_CREATE;
    HRESULT hr = sample->Allocate(static_cast<int32_t>(n));
    if (Failed(hr)) return hr;
    uint8_t* buffer = nullptr;
    hr = sample->get_Buffer(&buffer);
    if (Failed(hr)) return hr;
    if (!buffer) return E_FAIL;
    CopyOut(nullptr, buffer, n);
  }
  bytes += n;
  *out = sample.Detach();
  return S_OK;
}

void CHeldOutput::Trim() {
  if (spare_.size() > kSpareChunks) spare_.resize(kSpareChunks);
  // Chunks handed out from now on are kept only up to the few.
  peakChunks_ = 0;
}

void CHeldOutput::Clear() {
  Trim();
  chunks_.clear();
  frontUsed_ = 0;
  end_ = 0;
  released_ = 0;
}

}  // namespace qelps
