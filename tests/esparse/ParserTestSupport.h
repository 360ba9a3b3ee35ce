#pragma once
// A stand-in for the multiplexer stream that owns a parser, and helpers to drive parsers.

#include <cstdint>
#include <memory>
#include <vector>

#include "esparse/CFrame.h"
#include "esparse/CParser.h"
#include "esparse/IParserHost.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {

class FakeHost : public IParserHost {
 public:
  TParserSettings settings;
  TTimeBase timeBase;
  std::vector<EPstdDefault> pstdEntries;

  TParserSettings ParserSettings() const override { return settings; }
  TTimeBase& SharedTimeBase() override { return timeBase; }
  void ApplyDefaultPstd(EPstdDefault entry) override { pstdEntries.push_back(entry); }
};

// Host whose start delay is delayMs (video, audio and private alike) and nothing else.
inline FakeHost HostWithDelay(int32_t delayMs, int32_t timestampsMode = 0) {
  FakeHost host;
  host.settings.videoDelay = delayMs;
  host.settings.audioDelay = delayMs;
  host.settings.privateDelay = delayMs;
  host.settings.defaultTimestampsMode = timestampsMode;
  return host;
}

inline std::vector<uint8_t> FrameBytes(const CFrame& frame) {
  std::vector<uint8_t> out(static_cast<size_t>(frame.size));
  if (!out.empty()) frame.data->ReadBytes(out.data(), frame.data->GetStart(), frame.size);
  return out;
}

inline void Feed(CParser& parser, const std::vector<uint8_t>& bytes, int64_t pts = -1,
                 int64_t dts = -1) {
  parser.Feed(bytes.data(), static_cast<int32_t>(bytes.size()), pts, dts);
}

inline std::vector<std::unique_ptr<CFrame>> Drain(CParser& parser) {
  std::vector<std::unique_ptr<CFrame>> out;
  while (auto frame = parser.NextFrame()) out.push_back(std::move(frame));
  return out;
}

}  // namespace qelps::test
