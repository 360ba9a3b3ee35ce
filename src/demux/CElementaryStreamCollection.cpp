/*
 * Keeps ids and owned streams in two parallel vectors where one index means one stream, so a
 * lookup scans just the small id list. AttachFramer gives a stream its framer and finds the
 * kind-specific pointers into it; GetOrCreate and Rekind both go through it. Streams are held by
 * pointer, so a TStream's address stays valid while others are added, until Clear.
 */
#include "demux/CElementaryStreamCollection.h"

#include "demux/DemuxStreamKind.h"
#include "demux/FramerFactory.h"
#include "framing/IDemuxAudioFramer.h"
#include "framing/CBitStreamVideoPullDown.h"

namespace qelps {

CElementaryStreamCollection::CElementaryStreamCollection() = default;
CElementaryStreamCollection::~CElementaryStreamCollection() = default;

CElementaryStreamCollection::TStream* CElementaryStreamCollection::At(int32_t index) noexcept {
  return index >= 0 && index < Count() ? streams_[static_cast<std::size_t>(index)].get() : nullptr;
}

const CElementaryStreamCollection::TStream* CElementaryStreamCollection::At(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? streams_[static_cast<std::size_t>(index)].get() : nullptr;
}

uint16_t CElementaryStreamCollection::IdAt(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? ids_[static_cast<std::size_t>(index)] : 0;
}

CElementaryStreamCollection::TStream* CElementaryStreamCollection::Find(uint16_t id) noexcept {
  for (std::size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == id) return streams_[i].get();
  return nullptr;
}

namespace {

// The new framer is made first, so a throw or an unknown kind leaves the stream as it was. The
// three raw pointers look into the framer and own nothing; they are found again here because the
// old ones dangle once the framer is replaced.
bool AttachFramer(CElementaryStreamCollection::TStream& stream, int32_t kind) {
  std::unique_ptr<CBitStreamFrameParser> framer = CreateFramer(kind);
  if (!framer) return false;
  if (stream.framer) framer->SetEnabled(stream.framer->IsEnabled());
  stream.framer = std::move(framer);
  stream.framer->SetKind(kind);
  stream.video = dynamic_cast<CBitStreamVideo*>(stream.framer.get());
  stream.pullDown = dynamic_cast<CBitStreamVideoPullDown*>(stream.framer.get());
  stream.audio = dynamic_cast<IDemuxAudioFramer*>(stream.framer.get());
  return true;
}

}  // namespace

void CElementaryStreamCollection::Rekind(TStream& stream, int32_t kind) { AttachFramer(stream, kind); }

CElementaryStreamCollection::TStream* CElementaryStreamCollection::GetOrCreate(uint16_t id, bool* created,
                                                                               int32_t kind) {
  if (created) *created = false;
  // A known id returns its stream as it is, even when kind differs from its framer's.
  if (TStream* found = Find(id)) return found;
  if (kind == kKindOfId) kind = StreamKindOf(id);
  if (kind == kStreamKindNone) return nullptr;

  auto stream = std::make_unique<TStream>();
  stream->id = id;
  if (!AttachFramer(*stream, kind)) return nullptr;
  // Video named by its id alone may still turn out to be MPEG-4.
  stream->kindSettled = kind != kStreamKindVideo;

  // Both reserves come before either push_back: after them nothing can throw, so the two vectors
  // cannot end up with different lengths.
  ids_.reserve(ids_.size() + 1);
  streams_.reserve(streams_.size() + 1);
  ids_.push_back(id);
  streams_.push_back(std::move(stream));
  if (created) *created = true;
  return streams_.back().get();
}

void CElementaryStreamCollection::Clear() noexcept {
  ids_.clear();
  streams_.clear();
}

}  // namespace qelps
