#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "platform/disc/TDiscCell.h"
#include "qelps/Result.h"

namespace qelps {

// The cells of one cell address table.
class CDiscCellList : public CRefCounted {
 public:
  explicit CDiscCellList(std::vector<TDiscCell> cells) : cells_(std::move(cells)) {}
  int32_t GetCount() const noexcept { return static_cast<int32_t>(cells_.size()); }
  // Null for an index out of range.
  const TDiscCell* GetItem(int32_t index) const noexcept {
    return index >= 0 && index < GetCount() ? &cells_[static_cast<size_t>(index)] : nullptr;
  }
  // Sector ranges over all cells.
  int64_t GetRangeCount() const noexcept;
  // One past the highest sector any cell addresses (0 for an empty list): the sectors the
  // VOB files must hold for every cell to be readable.
  uint32_t GetEndSector() const noexcept;

 private:
  std::vector<TDiscCell> cells_;
};

// The video manager or one title set, as its information file describes it.
class CDiscDomain : public CRefCounted {
 public:
  // The menu cells (VIDEO_TS.VOB or VTS_xx_0.VOB) and the title cells (VTS_xx_1.VOB ...;
  // empty for the manager).
  virtual HRESULT GetMenuCells(RefPtr<CDiscCellList>& out) = 0;
  virtual HRESULT GetTitleCells(RefPtr<CDiscCellList>& out) = 0;
  // The information file was read (from its backup when BackupUsed); an unreadable one
  // answers empty cell lists.
  virtual bool IsReadable() const noexcept = 0;
  virtual bool BackupUsed() const noexcept = 0;
};

// Reads a DVD-Video folder's navigation files and reports the title sets and their cells.
class IDiscStructure : public CRefCounted {
 public:
  // readable: nonzero when folder (the folder holding VIDEO_TS.IFO) holds a readable DVD
  // structure. S_OK also when it does not.
  virtual HRESULT Open(const std::string& folder, int32_t& readable) = 0;
  virtual HRESULT GetManager(RefPtr<CDiscDomain>& out) = 0;
  virtual HRESULT GetTitleSetCount(int32_t& count) = 0;
  // index from 0; E_INVALIDARG (out null) out of range.
  virtual HRESULT GetTitleSet(int32_t index, RefPtr<CDiscDomain>& out) = 0;
};

}  // namespace qelps
