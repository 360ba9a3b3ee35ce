/*
 * Turns a preset number into a configured multiplex writer. FindMuxPreset gives the table row or
 * null, and CreatePresetWriter takes a reference to a row, so the caller has to rule out null in
 * between. The rows are static constants, so a returned pointer stays valid.
 */
#include "mux/MuxPresets.h"

#include <iterator>

#include "mux/CMpeg1PS.h"
#include "mux/CMpeg2PS.h"

namespace qelps {

namespace {

using enum EWriterForm;
using enum EPstdTable;

// clang-format off
constexpr TMuxPreset kPresets[] = {
  // preset form    sector pad delay sectDly muxRate sysPk  nav    orig   endPk  pstd  tsMode fixedVideo
  {0,      kMpeg1, 2324,  0,  364,  0,      0,      true,  false, false, true,  kForm, 0,     false},
  {1,      kMpeg1, 2324,  20, 364,  30,     0,      true,  false, false, false, kForm, 0,     true},
  {2,      kMpeg2, 2048,  0,  360,  0,      0,      true,  false, false, true,  kForm, 0,     false},
  {3,      kMpeg2, 2324,  0,  180,  0,      0,      true,  false, true,  false, kForm, 0,     false},
  {4,      kMpeg2, 2048,  0,  180,  0,      25200,  false, true,  true,  false, kDvd,  2,     false},
  {5,      kMpeg2, 2048,  0,  180,  0,      25200,  true,  false, true,  false, kDvd,  0,     false},
};
// clang-format on

// P-STD defaults sized for DVD players' buffers.
constexpr TPstdDefault kDvdPstd[kPstdEntryCount] = {
    {232, 1024}, {232, 1024}, {232, 1024}, {32, 128}, {464, 128}, {58, 1024},
};

// True becomes -1, all bits set, which is the value of VARIANT_TRUE.
constexpr int16_t ToBool16(bool v) { return v ? -1 : 0; }

}  // namespace

// Compares the preset field and not the row's position, so rows may be reordered freely.
const TMuxPreset* FindMuxPreset(int preset) {
  for (const TMuxPreset& p : kPresets) {
    if (p.preset == preset) return &p;
  }
  return nullptr;
}

// Preset 4, for example, gives a CMpeg2PS with 2048-byte sectors, 180 in all three delays and
// MuxRate 25200, which is 1260000 bytes/s.
std::unique_ptr<CPSSpecific> CreatePresetWriter(const TMuxPreset& preset) {
  std::unique_ptr<CPSSpecific> w;
  if (preset.form == kMpeg1) {
    w = std::make_unique<CMpeg1PS>();
  } else {
    w = std::make_unique<CMpeg2PS>();
  }
  w->SectorSize = preset.sectorSize;
  w->PaddingSize = preset.paddingSize;
  w->VideoDelay = w->AudioDelay = w->PrivateDelay = preset.delayMs;
  w->SectorsDelay = preset.sectorsDelay;
  w->MuxRate = preset.muxRate;
  w->InsertSysPacket = ToBool16(preset.insertSysPacket);
  w->navMode = ToBool16(preset.navMode);
  w->Original = ToBool16(preset.original);
  w->InsertEndPaket = ToBool16(preset.insertEndPacket);
  w->fixedVideoBuffer = preset.fixedVideoBuffer;
  // A kForm preset leaves pstdDefaults as the new writer has them; kDvd replaces all
  // kPstdEntryCount entries.
  if (preset.pstd == kDvd) {
    for (int i = 0; i < kPstdEntryCount; ++i) w->pstdDefaults[i] = kDvdPstd[i];
  }
  return w;
}

}  // namespace qelps
