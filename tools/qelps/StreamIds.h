#pragma once
// Stream identifiers as the user writes them and as the tool names its output files.

#include <cstdint>
#include <string>

namespace qelps::tool {

// "e000", "0xE000", "bd80" (4 hex digits), or "e0"/"c0" (a stream_id alone); wrong text is an
// argument error.
uint16_t ParseStreamId(const std::string& text);

// 4-digit lower-case hex ("e000").
std::string StreamIdText(uint16_t id);

enum class StreamKind { kVideo, kMpegAudio, kAc3, kDts, kLpcm, kAac, kSubpicture, kPci, kDsi, kRdi, kOther };

// The kind a program stream identifier stands for.
StreamKind KindOfStreamId(uint16_t id);
// "video", "audio", "subpicture", "navigation".
const char* KindGroupName(StreamKind kind);
// Output file extension for demultiplexed frames: "m2v", "mpa", "ac3", "dts", "lpcm", "sub".
const char* ExtensionOf(StreamKind kind);
bool IsNavigation(StreamKind kind);

}  // namespace qelps::tool
