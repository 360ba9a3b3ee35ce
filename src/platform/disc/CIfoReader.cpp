#include "platform/disc/CIfoReader.h"

#include <algorithm>
#include <cstring>

namespace qelps {

namespace {

constexpr int64_t kSectorBytes = 2048;

// Information management table (VMGI_MAT / VTSI_MAT), byte offsets of the fields used.
constexpr int32_t kMatIdentifier = 0x000;  // 12 characters
constexpr int32_t kMatIdentifierBytes = 12;
constexpr int32_t kMatLastSector = 0x00C;     // last sector of the set
constexpr int32_t kMatIfoLastSector = 0x01C;  // last sector of the information file
constexpr int32_t kVmgTitleSetCount = 0x03E;  // uint16
constexpr int32_t kMatMenuVobs = 0x0C0;       // first sector of the menu VOBs
constexpr int32_t kVtsTitleVobs = 0x0C4;      // first sector of the title VOBs
constexpr int32_t kVmgMenuCellTable = 0x0D8;  // VMGM_C_ADT sector
constexpr int32_t kVtsMenuCellTable = 0x0D8;  // VTSM_C_ADT sector
constexpr int32_t kVtsTitleCellTable = 0x0E0;  // VTS_C_ADT sector
constexpr int32_t kMatBytes = 0x0E4;  // enough of the table for every field above

constexpr char kVmgIdentifier[] = "DVDVIDEO-VMG";
constexpr char kVtsIdentifier[] = "DVDVIDEO-VTS";
constexpr uint16_t kMaxTitleSets = 99;

// Cell address table (C_ADT): header, then entries up to its last byte.
constexpr int32_t kCadtHeaderBytes = 8;  // VOB count (16), reserved (16), last byte (32)
constexpr int32_t kCadtEntryBytes = 12;  // VOB id (16), cell id (8), reserved (8), first (32), last (32)
// No disc holds a table this large; a larger one is garbage.
constexpr int64_t kCadtMaxBytes = 16 << 20;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int32_t ReadExactly(IDiscFile& file, int64_t offset, uint8_t* buffer, int64_t bytes) {
  if (offset < 0 || offset > file.GetSize() - bytes) return kIfoTruncated;
  int64_t done = 0;
  while (done < bytes) {
    const TDiscRead r = file.ReadAt(offset + done, buffer + done,
                                    static_cast<int32_t>(std::min<int64_t>(bytes - done, 1 << 20)));
    if (r.bytes <= 0) return r.error != 0 ? kIfoUnreadable : kIfoTruncated;
    done += r.bytes;
  }
  return kIfoOk;
}

int32_t ReadCellTable(IDiscFile& file, uint32_t sector, std::vector<TDiscCell>& cells) {
  cells.clear();
  if (sector == 0) return kIfoOk;  // no table
  const int64_t offset = static_cast<int64_t>(sector) * kSectorBytes;
  uint8_t header[kCadtHeaderBytes];
  int32_t r = ReadExactly(file, offset, header, kCadtHeaderBytes);
  if (r != kIfoOk) return r;
  const int64_t tableBytes = static_cast<int64_t>(Be32(header + 4)) + 1;
  if (tableBytes < kCadtHeaderBytes || tableBytes > kCadtMaxBytes) return kIfoGarbage;
  std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
  r = ReadExactly(file, offset, table.data(), tableBytes);
  if (r != kIfoOk) return r;
  const int64_t entries = (tableBytes - kCadtHeaderBytes) / kCadtEntryBytes;
  for (int64_t i = 0; i < entries; ++i) {
    const uint8_t* e = table.data() + kCadtHeaderBytes + i * kCadtEntryBytes;
    const uint16_t vobId = Be16(e);
    const uint8_t cellId = e[2];
    const TDiscSectorRange range{Be32(e + 4), Be32(e + 8)};
    if (range.first > range.last) return kIfoGarbage;
    if (cells.empty() || cells.back().vobId != vobId || cells.back().cellId != cellId) {
      cells.push_back(TDiscCell{vobId, cellId, {}});
    }
    cells.back().ranges.push_back(range);
  }
  return kIfoOk;
}

}  // namespace

int32_t ReadIfoTables(IDiscFile& file, bool manager, TIfoTables& out) {
  out = TIfoTables{};
  out.manager = manager;
  uint8_t mat[kMatBytes];
  int32_t r = ReadExactly(file, 0, mat, kMatBytes);
  if (r != kIfoOk) return r;
  if (std::memcmp(mat + kMatIdentifier, manager ? kVmgIdentifier : kVtsIdentifier,
                  kMatIdentifierBytes) != 0) {
    return kIfoGarbage;
  }
  out.lastSector = Be32(mat + kMatLastSector);
  out.ifoLastSector = Be32(mat + kMatIfoLastSector);
  out.menuVobsSector = Be32(mat + kMatMenuVobs);
  if (manager) {
    out.titleSetCount = Be16(mat + kVmgTitleSetCount);
    if (out.titleSetCount > kMaxTitleSets) return kIfoGarbage;
    r = ReadCellTable(file, Be32(mat + kVmgMenuCellTable), out.menuCells);
  } else {
    out.titleVobsSector = Be32(mat + kVtsTitleVobs);
    r = ReadCellTable(file, Be32(mat + kVtsMenuCellTable), out.menuCells);
    if (r == kIfoOk) r = ReadCellTable(file, Be32(mat + kVtsTitleCellTable), out.titleCells);
  }
  return r;
}

}  // namespace qelps
