#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RefPtr.h"
#include "platform/disc/IDiscFileSystem.h"
#include "platform/disc/IDiscStructure.h"
#include "storage/CVobLog.h"

namespace qelps {

// The sets of one DVD folder and, once one is opened, its VOB files read as one run of
// 2048-byte sectors with a chosen tolerance for unreadable sectors. While a set is open every
// operation writes a record to the set's log.
class CVobSet {
 public:
  static constexpr int32_t kSectorBytes = 2048;
  // Set kinds.
  static constexpr uint8_t kKindManagerMenu = 0;  // VIDEO_TS.VOB
  static constexpr uint8_t kKindTitleMenu = 1;    // VTS_xx_0.VOB
  static constexpr uint8_t kKindTitle = 2;        // VTS_xx_1.VOB, VTS_xx_2.VOB, ...
  // Reading presets.
  static constexpr int32_t kPresetPlay = 0;    // and every value without a rule of its own
  static constexpr int32_t kPresetShrink = 1;  // stops after a long run of bad sectors
  static constexpr int32_t kPresetPlain = 2;   // never fails, bad sectors read as zeros
  static constexpr int32_t kPresetPlayFew = 3;
  static constexpr int32_t kPresetPlayOnce = 4;

  // files: where the folder's files are read; logDirectory: where set logs are written
  // (empty: no log).
  CVobSet(std::shared_ptr<IDiscFileSystem> files, std::string logDirectory);
  ~CVobSet();
  CVobSet(const CVobSet&) = delete;
  CVobSet& operator=(const CVobSet&) = delete;

  // Lists the sets of folder (the folder holding VIDEO_TS.IFO); true when at least one was
  // listed. Closes an open set first. Throws std::bad_alloc.
  bool BuildList(const std::string& folder);
  int32_t SetCount() const noexcept { return listed_ ? static_cast<int32_t>(setNames_.size()) : 0; }
  // Null for an index out of range.
  const std::string* SetName(int32_t index) const noexcept;
  // kKind...; -1 for an index out of range.
  int32_t SetKind(int32_t index) const noexcept;
  // Sectors the structure addresses in the set (one past its highest cell sector).
  uint32_t SetAddressedSectors(int32_t index) const noexcept;
  const std::string& Folder() const noexcept { return folder_; }
  // The structure reader of the list (null before BuildList succeeded).
  IDiscStructure* Structure() const noexcept { return disc_.Get(); }

  // Opens listed set index: false when not listed, out of range, already open, or when its
  // first file cannot be opened or holds less than one sector. Throws std::bad_alloc.
  bool OpenSet(int32_t index);
  void CloseSet();
  bool IsOpen() const noexcept { return !files_.empty(); }
  uint32_t SetSectors() const noexcept { return totalSectors_; }
  int32_t OpenIndex() const noexcept { return openIndex_; }
  int32_t FileCount() const noexcept { return static_cast<int32_t>(files_.size()); }
  const std::string& FileName(int32_t index) const { return fileNames_.at(static_cast<size_t>(index)); }
  uint32_t FileSectors(int32_t index) const { return fileSectors_.at(static_cast<size_t>(index)); }
  // The log of the open set (null when closed).
  const CVobLog* Log() const noexcept { return log_.get(); }

  // Positions the set at sector (clamped to the end); answers the new position.
  uint32_t Seek(uint32_t sector);
  uint32_t CurrentSector() const noexcept { return currentSector_; }
  // Reads up to count sectors into buffer (count x 2048 bytes), never past the end of the
  // current file; sectorsRead receives the sectors the preset's rule reports (unreadable
  // ones as zeros). False when nothing is reported.
  bool ReadVOB(uint8_t* buffer, int32_t count, int32_t& sectorsRead);
  void SetPreset(int32_t kind);
  int32_t GetPreset() const noexcept { return preset_; }

 private:
  // Result of the sector loop: sectors done and whether it stopped on an error.
  struct TLoopResult {
    int32_t done = 0;
    bool failed = false;
  };
  TLoopResult SectorLoop(uint8_t* buffer, int32_t count);
  int32_t ShrinkRule(uint8_t* buffer, int32_t count);
  int32_t PlainRule(uint8_t* buffer, int32_t count);
  int32_t PlayRule(uint8_t* buffer, int32_t count);
  // Cumulative end sector of file index.
  int64_t FileEnd(int32_t index) const noexcept { return fileEnds_[static_cast<size_t>(index)]; }
  int64_t FileStart(int32_t index) const noexcept { return index == 0 ? 0 : FileEnd(index - 1); }
  void ClearFiles() noexcept;

  std::shared_ptr<IDiscFileSystem> fileSystem_;
  std::string logDirectory_;
  RefPtr<IDiscStructure> disc_;
  bool listed_ = false;
  std::string folder_;
  std::vector<std::string> setNames_;
  std::vector<uint8_t> setKinds_;
  std::vector<uint32_t> setAddressed_;
  std::vector<std::unique_ptr<IDiscFile>> files_;
  std::vector<uint32_t> fileSectors_;
  std::vector<int64_t> fileEnds_;
  std::vector<std::string> fileNames_;
  int32_t openIndex_ = -1;
  uint32_t totalSectors_ = 0;
  int32_t currentFile_ = 0;
  int64_t filePosition_ = 0;  // byte offset in the current file
  uint32_t currentSector_ = 0;
  int32_t preset_ = kPresetPlay;
  int32_t playTries_ = 0;
  int32_t playTryLimit_ = 128;
  int32_t errorRun_ = 0;
  std::unique_ptr<CVobLog> log_;
};

}  // namespace qelps
