#pragma once
// Stream kind and parser of a multiplexer stream, decided from its 16-bit stream identifier
// (high byte PES stream_id, low byte sub-stream id) and the ExtType argument of AddStream.

#include <cstdint>
#include <memory>

namespace qelps {

class CParser;
class IParserHost;

inline constexpr int32_t kStreamClassVideo = 1;
inline constexpr int32_t kStreamClassAudio = 2;
inline constexpr int32_t kStreamClassOther = 3;  // subpictures and everything unsupported

// Format codes within a class.
inline constexpr int32_t kVideoFormatMpeg12 = 0;
inline constexpr int32_t kVideoFormatMpeg4 = 1;
inline constexpr int32_t kAudioFormatLpcm = 0;
inline constexpr int32_t kAudioFormatMpeg = 1;
inline constexpr int32_t kAudioFormatMpegExt = 2;  // MPEG audio added with ExtType 2
inline constexpr int32_t kAudioFormatAc3 = 3;
inline constexpr int32_t kAudioFormatDts = 4;

enum class EParserKind { None, Mpeg12Video, Mpeg4Video, MpegAudio, Lpcm, Ac3, Dts, Subpicture };

struct TStreamKind {
  int32_t streamClass = kStreamClassOther;
  int32_t formatCode = 0;
  uint8_t streamNumber = 0;
  EParserKind parser = EParserKind::None;
};

TStreamKind ClassifyStream(uint16_t streamId, int32_t extType);

// The parser for streams of this kind, or null when the kind has none (or none is built in):
// the multiplexer rejects such a stream. Throws std::bad_alloc.
std::unique_ptr<CParser> CreateParser(EParserKind kind, IParserHost& host);

}  // namespace qelps
