#pragma once
// ID3 tags around MPEG audio files: the ID3v2 header in front (its syncsafe size tells how
// many bytes to pass over) and the 128-byte ID3v1 tag behind the last frame. Not audio.

#include <cstddef>
#include <cstdint>

namespace qelps {

class CId3Tag {
 public:
  static constexpr size_t kHeaderBytes = 10;
  static constexpr size_t kFooterBytes = 10;
  static constexpr size_t kVersion1Bytes = 128;

  // Bytes of the ID3v2 tag opening p (header, body and footer), 0 when p opens no tag.
  static size_t Version2Bytes(const uint8_t* p, size_t n);
  // True when p opens an ID3v1 tag ("TAG").
  static bool IsVersion1(const uint8_t* p, size_t n);
};

}  // namespace qelps
