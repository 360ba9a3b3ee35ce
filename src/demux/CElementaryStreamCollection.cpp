#include "demux/CElementaryStreamCollection.h"

#include "demux/DemuxStreamKind.h"
#include "demux/FramerFactory.h"
#include "demux/IDemuxAudioFramer.h"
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

CElementaryStreamCollection::TStream* CElementaryStreamCollection::GetOrCreate(uint16_t id, bool* created) {
  if (created) *created = false;
  if (TStream* found = Find(id)) return found;
  const int32_t kind = StreamKindOf(id);
  if (kind == kStreamKindNone) return nullptr;

  auto stream = std::make_unique<TStream>();
  stream->id = id;
  stream->framer = CreateFramer(kind);
  if (!stream->framer) return nullptr;
  stream->framer->SetKind(kind);
  stream->video = dynamic_cast<CBitStreamVideo*>(stream->framer.get());
  stream->pullDown = dynamic_cast<CBitStreamVideoPullDown*>(stream->framer.get());
  stream->audio = dynamic_cast<IDemuxAudioFramer*>(stream->framer.get());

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
