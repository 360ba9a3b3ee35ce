/*
 * Builds an in-memory picture of a DVD-Video folder. Open reads the manager's tables first,
 * because they give the number of title sets, then reads each set and wraps its cell lists in a
 * CIfoDomain. The getters hand out shared references to what the latest Open built, and answer
 * E_FAIL while no usable manager has been found.
 */
#include "platform/disc/CDiscStructure.h"

#include <algorithm>

#include "platform/disc/DiscPath.h"

namespace qelps {

namespace {

class CIfoDomain final : public CDiscDomain {
 public:
  // Moves the cell vectors out of tables, so the caller must not expect to find them there
  // afterwards.
  CIfoDomain(TIfoTables& tables, bool readable, bool backup)
      : menu_(MakeRef<CDiscCellList>(std::move(tables.menuCells))),
        title_(MakeRef<CDiscCellList>(std::move(tables.titleCells))),
        readable_(readable),
        backup_(backup) {}

  HRESULT GetMenuCells(RefPtr<CDiscCellList>& out) override {
    out = menu_;
    return S_OK;
  }
  HRESULT GetTitleCells(RefPtr<CDiscCellList>& out) override {
    out = title_;
    return S_OK;
  }
  bool IsReadable() const noexcept override { return readable_; }
  bool BackupUsed() const noexcept override { return backup_; }

 private:
  RefPtr<CDiscCellList> menu_;
  RefPtr<CDiscCellList> title_;
  bool readable_;
  bool backup_;
};

}  // namespace

int64_t CDiscCellList::GetRangeCount() const noexcept {
  int64_t count = 0;
  for (const TDiscCell& cell : cells_) count += static_cast<int64_t>(cell.ranges.size());
  return count;
}

uint32_t CDiscCellList::GetEndSector() const noexcept {
  uint32_t end = 0;
  for (const TDiscCell& cell : cells_) {
    for (const TDiscSectorRange& range : cell.ranges) {
      // last is inclusive, so a range ending at sector 99 gives 100. UINT32_MAX stays as it is,
      // since adding 1 would wrap to 0 and lose the maximum.
      end = std::max(end, range.last == UINT32_MAX ? UINT32_MAX : range.last + 1);
    }
  }
  return end;
}

RefPtr<CDiscStructure> CDiscStructure::Create(IDiscFileSystem& files) {
  return MakeRef<CDiscStructure>(files);
}

std::string CDiscStructure::TitleSetBase(int32_t index) {
  // Numbers are padded to two digits: index 0 gives "VTS_01" and index 9 gives "VTS_10".
  const int32_t number = index + 1;
  return (number <= 9 ? "VTS_0" : "VTS_") + std::to_string(number);
}

int32_t CDiscStructure::ReadTables(const std::string& base, bool manager, TIfoTables& out,
                                   bool& backup) {
  backup = false;
  int32_t first = kIfoUnreadable;
  for (const char* extension : {".IFO", ".BUP"}) {
    std::unique_ptr<IDiscFile> file = files_.Open(JoinDiscPath(folder_, base + extension));
    const int32_t r = file ? ReadIfoTables(*file, manager, out) : kIfoUnreadable;
    if (r == kIfoOk) return kIfoOk;
    // backup is still false only on the .IFO pass, so first keeps that result: a garbage .IFO with
    // a missing .BUP answers kIfoGarbage, not kIfoUnreadable.
    if (!backup) first = r;
    backup = true;
  }
  backup = false;
  // A failed read can leave some fields and cells filled in; clearing them gives an unusable set
  // empty lists.
  out = TIfoTables{};
  return first;
}

HRESULT CDiscStructure::Open(const std::string& folder, int32_t& readable) {
  readable = 0;
  open_ = false;
  manager_.Reset();
  titleSets_.clear();
  folder_ = folder;
  TIfoTables tables;
  bool backup = false;
  managerResult_ = ReadTables("VIDEO_TS", true, tables, backup);
  // A folder without a usable manager is an answer, not an error: readable stays 0 and the getters
  // keep failing.
  if (managerResult_ != kIfoOk) return S_OK;
  const int32_t count = tables.titleSetCount;
  // Must come before the loop, which reuses backup for the title sets.
  manager_ = MakeRef<CIfoDomain>(tables, true, backup);
  titleSets_.reserve(static_cast<size_t>(count));
  for (int32_t v = 0; v < count; ++v) {
    TIfoTables set;
    const bool ok = ReadTables(TitleSetBase(v) + "_0", false, set, backup) == kIfoOk;
    // A set that could not be read is added too, so that the position in titleSets_ stays equal to
    // the set's index.
    titleSets_.push_back(MakeRef<CIfoDomain>(set, ok, backup));
  }
  open_ = true;
  readable = 1;
  return S_OK;
}

HRESULT CDiscStructure::GetManager(RefPtr<CDiscDomain>& out) {
  out = manager_;
  return open_ ? S_OK : E_FAIL;
}

HRESULT CDiscStructure::GetTitleSetCount(int32_t& count) {
  count = static_cast<int32_t>(titleSets_.size());
  return open_ ? S_OK : E_FAIL;
}

HRESULT CDiscStructure::GetTitleSet(int32_t index, RefPtr<CDiscDomain>& out) {
  out.Reset();
  if (!open_) return E_FAIL;
  if (index < 0 || index >= static_cast<int32_t>(titleSets_.size())) return E_INVALIDARG;
  out = titleSets_[static_cast<size_t>(index)];
  return S_OK;
}

}  // namespace qelps
