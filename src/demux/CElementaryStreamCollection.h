#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qelps {

class CBitStreamFrameParser;
class CBitStreamVideo;
class CBitStreamVideoPullDown;
class IDemuxAudioFramer;

// The demultiplexer's table of discovered streams, in order of creation. Each stream owns its
// framer; the kind-specific sides of the framer are found once, when it is created.
class CElementaryStreamCollection {
 public:
  struct TStream {
    uint16_t id = 0;
    std::unique_ptr<CBitStreamFrameParser> framer;
    CBitStreamVideo* video = nullptr;               // video framers
    CBitStreamVideoPullDown* pullDown = nullptr;    // the program stream video framer
    IDemuxAudioFramer* audio = nullptr;             // audio framers that offer the hooks
    // False for a video stream whose syntax (MPEG-1/2 or MPEG-4) nothing has shown yet: its
    // framer may still be replaced.
    bool kindSettled = true;
  };

  CElementaryStreamCollection();
  ~CElementaryStreamCollection();
  CElementaryStreamCollection(const CElementaryStreamCollection&) = delete;
  CElementaryStreamCollection& operator=(const CElementaryStreamCollection&) = delete;

  int32_t Count() const noexcept { return static_cast<int32_t>(ids_.size()); }
  // Null when index is out of range.
  TStream* At(int32_t index) noexcept;
  const TStream* At(int32_t index) const noexcept;
  uint16_t IdAt(int32_t index) const noexcept;
  TStream* Find(uint16_t id) noexcept;
  // Finds the stream or, when the id's kind is not 0, creates it with its framer (the kind
  // recorded in the framer). Null for kind 0. Throws std::bad_alloc (nothing is added then).
  // kind: the kind to create it with, kKindOfId for the id's own kind.
  static constexpr int32_t kKindOfId = -1;
  TStream* GetOrCreate(uint16_t id, bool* created, int32_t kind = kKindOfId);
  // Gives the stream a new, empty framer of another kind (its enabled flag kept). Throws
  // std::bad_alloc (the stream is left as it was then).
  void Rekind(TStream& stream, int32_t kind);
  // Destroys every stream.
  void Clear() noexcept;

 private:
  std::vector<uint16_t> ids_;  // searched on every packet: kept apart and small
  std::vector<std::unique_ptr<TStream>> streams_;
};

}  // namespace qelps
