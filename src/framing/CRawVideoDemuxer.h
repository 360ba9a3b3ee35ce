#pragma once

#include <cstdint>
#include <memory>

#include "framing/CBitStreamVideo.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

class CStreamStorage;

// Cuts an MPEG-1/2 video elementary stream (no pack or PES layer), pushed in pieces of any
// size, into frames: one video framer reading straight from the storage the input is appended
// to. There is exactly one stream. Not locked: its owner serialises the calls.
class CRawVideoDemuxer {
 public:
  CRawVideoDemuxer();
  CRawVideoDemuxer(const CRawVideoDemuxer&) = delete;
  CRawVideoDemuxer& operator=(const CRawVideoDemuxer&) = delete;
  ~CRawVideoDemuxer();

  // Forgets all input and the framer's data; accepting again.
  void Restart();
  // Forgets all input (the framer keeps its format and settings); accepting again.
  void Clear();
  // Appends a copy of the bytes; ignored after the end of input. S_OK or E_OUTOFMEMORY.
  HRESULT Append(const uint8_t* data, int32_t size);
  // The end of input: the last picture is closed where the input ends.
  void EndOfInput() noexcept { endOfInput_ = true; }
  bool Ended() const noexcept { return endOfInput_; }
  // One whole frame as a compressed video sample, or *out untouched when none is ready.
  HRESULT ReceiveData(IUnknown** out);
  // The video format description, or *out untouched.
  HRESULT GetSetting(IUnknown** out);

  // Answers the value held, then takes the framer's current state for the next call.
  int32_t GetSearchState() noexcept;
  void PutSearchState(int32_t value) noexcept;
  int16_t GetAutoCorrect() const noexcept { return autoCorrect_; }
  void PutAutoCorrect(int16_t value) noexcept;

  CBitStreamVideo& Framer() noexcept { return *framer_; }

 private:
  std::unique_ptr<CBitStreamVideo> framer_;
  CStreamStorage* storage_;  // the framer's storage; no reference of its own
  bool endOfInput_ = false;
  int32_t searchState_ = 0;
  int16_t autoCorrect_ = 0;
};

}  // namespace qelps
