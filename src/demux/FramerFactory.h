#pragma once

#include <cstdint>
#include <memory>

namespace qelps {

class CBitStreamFrameParser;

// The framer a program stream demultiplexer gives a new stream of this kind (none for kind 0).
std::unique_ptr<CBitStreamFrameParser> CreateFramer(int32_t kind);

}  // namespace qelps
