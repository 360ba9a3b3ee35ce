#pragma once

#include <cstdint>
#include <vector>

#include "platform/disc/IDiscFileSystem.h"
#include "platform/disc/TDiscCell.h"

namespace qelps {

// What this library uses of a DVD-Video information file (VIDEO_TS.IFO or VTS_xx_0.IFO):
// the management table's identity and sector pointers, and the cell address tables.
struct TIfoTables {
  bool manager = false;          // the video manager (VIDEO_TS.IFO)
  uint32_t lastSector = 0;       // last sector of the whole set (information, VOBs, backup)
  uint32_t ifoLastSector = 0;    // last sector of the information file
  uint16_t titleSetCount = 0;    // manager: number of title sets
  uint32_t menuVobsSector = 0;   // first sector of the menu VOBs, 0 = none
  uint32_t titleVobsSector = 0;  // title set: first sector of the title VOBs
  std::vector<TDiscCell> menuCells;   // VMGM_C_ADT or VTSM_C_ADT
  std::vector<TDiscCell> titleCells;  // VTS_C_ADT (title sets only)
};

// Results of ReadIfoTables.
inline constexpr int32_t kIfoOk = 0;
inline constexpr int32_t kIfoUnreadable = 1;  // a read failed
inline constexpr int32_t kIfoTruncated = 2;   // a table lies beyond the end of the file
inline constexpr int32_t kIfoGarbage = 3;     // wrong identifier or values no disc holds

// Reads the tables of an information file; nothing is read outside the file. Throws
// std::bad_alloc.
int32_t ReadIfoTables(IDiscFile& file, bool manager, TIfoTables& out);

}  // namespace qelps
