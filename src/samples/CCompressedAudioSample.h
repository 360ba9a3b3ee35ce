/*
 * Adds format tag and payload offset getters to the common sample buffer. Both parse the block
 * anew on each call and cache nothing, so they follow whatever the buffer holds at that moment.
 */
#pragma once

#include "samples/CSampleDataImpl.h"
#include "samples/TAudioFormatBlock.h"

namespace qelps {

// Audio bytes behind their format block; the block is read from the buffer itself.
class CCompressedAudioSample final : public CSampleDataImpl<ICompressedAudioSample> {
 public:
  HRESULT get_FormatTag(int32_t* tag) override {
    if (!tag) return E_POINTER;
    TAudioFormatBlock block;
    // Bytes that do not parse as a format block give E_FAIL, and the caller's variable is left
    // unwritten.
    if (!ParseBlock(block)) return E_FAIL;
    *tag = block.formatTag;
    return S_OK;
  }
  HRESULT get_PayloadOffset(int32_t* offset) override {
    if (!offset) return E_POINTER;
    TAudioFormatBlock block;
    if (!ParseBlock(block)) return E_FAIL;
    *offset = static_cast<int32_t>(block.PayloadOffset());
    return S_OK;
  }

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CCompressedAudioSample, ICompressedAudioSample>(),
        InterfaceEntry<CCompressedAudioSample, ISampleData>(),
        InterfaceEntry<CCompressedAudioSample, IDispatch>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  // Works on the base class's current bytes and size, so the getters share one rule for what
  // counts as a block.
  bool ParseBlock(TAudioFormatBlock& block) const noexcept {
    return TAudioFormatBlock::Parse(Data(), static_cast<std::size_t>(DataSize()), block);
  }
};

}  // namespace qelps
