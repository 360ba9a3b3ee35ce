/*
 * Lists the VOB sets of a DVD folder and reads one of them as a single run of sectors, although
 * the data may lie in several numbered files. BuildList must succeed first, then OpenSet picks an
 * entry by index, and Seek and ReadVOB move through it. The position is kept twice, as a sector
 * within the set and as a byte offset within the current file, and the two must advance together.
 * ReadVOB leaves unreadable sectors to the rule of the current preset, and all three rules read
 * through SectorLoop. The steps are recorded in a log that lives as long as the set is open.
 */
#include "storage/CVobSet.h"

#include <algorithm>
#include <cstring>

#include "platform/disc/CDiscStructure.h"
#include "platform/disc/DiscPath.h"

namespace qelps {

namespace {

// Log records. Tools that read these logs match the texts exactly, spelling included.
constexpr const char* kLogSetNumber = "VOB FILE NUMBER: ";
constexpr const char* kLogSetSize = "VOB FILE SIZE: ";
constexpr const char* kLogFileOpen = "FILE OPEN: ";
constexpr const char* kLogClose = "CLOSE VOB SET: OK!";
constexpr const char* kLogSeek = "SEEK TO: ";
constexpr const char* kLogSeekDone = "POINTER POSITION AFTER SEEK: ";
constexpr const char* kLogReadIn = "ReadVOB In\n";
constexpr const char* kLogReadOut = "ReadVOB Out\n";
constexpr const char* kLogReadFalse = "ReadVOB return FALSE";
constexpr const char* kLogCrcError = "ERROR READING SECTOR (CRC): ";
constexpr const char* kLogGeneralError = "ERROR READING SECTOR (GENERAL): ";
constexpr const char* kLogShrinkStop =
    "TOO MARCH ERRORS ON READING SECTORS (SHRINK PRESET).  RETURN READING ERROR!";
constexpr const char* kLogShrinkRefused =
    "TOO MACH ERRORS ON READING VOB (SHRINK PRESET).  RETURN READING ERROR!";
constexpr const char* kLogPlayRefused =
    "TOO MACH ERRORS ON READING VOB (PLAY PRESET).  RETURN READING ERROR!";
constexpr const char* kLogPlayIgnored = "IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: ";
constexpr const char* kLogPreset = "SET PRESET: ";

constexpr int32_t kShrinkRunLimit = 1024;  // consecutive unreadable sectors the shrink preset takes
// Above kShrinkRunLimit, so a single error of this sort ends a shrink read at once.
constexpr int32_t kGeneralErrorRun = 2048;
constexpr int32_t kPlayTryLimitDefault = 128;
constexpr int32_t kPlayTryLimitFew = 5;
constexpr int32_t kPlayTryLimitOnce = 1;

constexpr const char* kVobExtension = ".VOB";

// The name of file number `number` of the set whose first file is `first`: the digits
// before ".VOB" replaced (VTS_01_1.VOB -> VTS_01_2.VOB).
std::string NumberedName(const std::string& first, int32_t number) {
  // The name must end in the extension, as those made by BuildList do; for a shorter string the
  // unsigned subtraction would wrap.
  const size_t extension = first.size() - std::strlen(kVobExtension);
  size_t digits = extension;
  while (digits > 0 && first[digits - 1] >= '0' && first[digits - 1] <= '9') --digits;
  return first.substr(0, digits) + std::to_string(number) + first.substr(extension);
}

}  // namespace

CVobSet::CVobSet(std::shared_ptr<IDiscFileSystem> files, std::string logDirectory)
    : fileSystem_(std::move(files)), logDirectory_(std::move(logDirectory)) {}

CVobSet::~CVobSet() { CloseSet(); }

// Also serves as the index check for SetKind, SetAddressedSectors and OpenSet: null means there is
// no list or no such entry.
const std::string* CVobSet::SetName(int32_t index) const noexcept {
  if (!listed_ || index < 0 || index >= SetCount()) return nullptr;
  return &setNames_[static_cast<size_t>(index)];
}

int32_t CVobSet::SetKind(int32_t index) const noexcept {
  return SetName(index) ? setKinds_[static_cast<size_t>(index)] : -1;
}

uint32_t CVobSet::SetAddressedSectors(int32_t index) const noexcept {
  return SetName(index) ? setAddressed_[static_cast<size_t>(index)] : 0;
}

// Closes the open set first, because its index refers to the list about to be replaced. Entries
// come in a fixed order: the manager menu, then for each title set its menu followed by its
// titles. A domain without cell ranges gets no entry, and a list without entries counts as
// failure.
bool CVobSet::BuildList(const std::string& folder) {
  CloseSet();
  listed_ = false;
  setNames_.clear();
  setKinds_.clear();
  setAddressed_.clear();
  disc_.Reset();
  if (!fileSystem_) return false;
  RefPtr<IDiscStructure> disc = CDiscStructure::Create(*fileSystem_);
  int32_t readable = 0;
  if (Failed(disc->Open(folder, readable)) || readable == 0) return false;
  disc_ = disc;
  folder_ = folder;
  listed_ = true;
  // The three vectors grow together, so one index is valid in all of them.
  const auto add = [this](std::string name, uint8_t kind, const RefPtr<CDiscCellList>& cells) {
    setNames_.push_back(std::move(name));
    setKinds_.push_back(kind);
    setAddressed_.push_back(cells->GetEndSector());
  };
  RefPtr<CDiscDomain> manager;
  RefPtr<CDiscCellList> cells;
  if (Succeeded(disc->GetManager(manager)) && manager && Succeeded(manager->GetMenuCells(cells)) &&
      cells && cells->GetRangeCount() > 0) {
    add("VIDEO_TS.VOB", kKindManagerMenu, cells);
  }
  int32_t count = 0;
  if (Failed(disc->GetTitleSetCount(count))) count = 0;
  for (int32_t v = 0; v < count; ++v) {
    RefPtr<CDiscDomain> set;
    // The first title set that cannot be had ends the list; the entries found so far stay.
    if (Failed(disc->GetTitleSet(v, set)) || !set) break;
    const std::string base = CDiscStructure::TitleSetBase(v);
    if (Succeeded(set->GetMenuCells(cells)) && cells && cells->GetRangeCount() > 0) {
      add(base + "_0.VOB", kKindTitleMenu, cells);
    }
    if (Succeeded(set->GetTitleCells(cells)) && cells && cells->GetRangeCount() > 0) {
      add(base + "_1.VOB", kKindTitle, cells);
    }
  }
  if (setNames_.empty()) {
    listed_ = false;
    setKinds_.clear();
    setAddressed_.clear();
    return false;
  }
  return true;
}

// Fails while another set is open; CloseSet has to come first. Files are opened in number order
// until one is missing or unusable, and a set needs at least one.
bool CVobSet::OpenSet(int32_t index) {
  if (!SetName(index) || IsOpen()) return false;
  const std::string& name = setNames_[static_cast<size_t>(index)];
  const bool several = setKinds_[static_cast<size_t>(index)] == kKindTitle;
  openIndex_ = index;
  totalSectors_ = 0;
  log_.reset();
  // Made even when no log file is wanted, so Seek and ReadVOB can use log_ without a null check
  // while a set is open.
  log_ = std::make_unique<CVobLog>(logDirectory_, name);
  log_->Number(kLogSetNumber, index);
  log_->Number(kLogSetSize, totalSectors_);
  std::string path = JoinDiscPath(folder_, name);
  log_->Path(kLogFileOpen, path);
  std::unique_ptr<IDiscFile> file = fileSystem_->Open(path);
  // A file shorter than a sector ends the set; so does a set that would count more sectors
  // than its 32-bit position can address.
  while (file && file->GetSize() >= kSectorBytes &&
         file->GetSize() / kSectorBytes <= UINT32_MAX - totalSectors_) {
    // Counts whole sectors only; bytes after the last full sector are left out.
    const uint32_t sectors = static_cast<uint32_t>(file->GetSize() / kSectorBytes);
    files_.push_back(std::move(file));
    fileSectors_.push_back(sectors);
    fileNames_.push_back(path);
    totalSectors_ += sectors;
    // Running totals: files of 100 and 50 sectors give the ends 100 and 150.
    fileEnds_.push_back(totalSectors_);
    // Menu sets are one file each; only a title set continues in _2, _3, ...
    if (!several) break;
    // With one file held the next number is 2, so VTS_01_1.VOB is followed by VTS_01_2.VOB.
    path = JoinDiscPath(folder_, NumberedName(name, static_cast<int32_t>(files_.size()) + 1));
    log_->Path(kLogFileOpen, path);
    file = fileSystem_->Open(path);
  }
  if (files_.empty()) {
    log_->Close();
    log_.reset();
    openIndex_ = -1;
    return false;
  }
  currentFile_ = 0;
  filePosition_ = 0;
  currentSector_ = 0;
  errorRun_ = 0;
  playTries_ = 0;
  return true;
}

// Leaves the preset and the error counters alone; OpenSet resets the counters.
void CVobSet::ClearFiles() noexcept {
  files_.clear();
  fileSectors_.clear();
  fileEnds_.clear();
  fileNames_.clear();
  totalSectors_ = 0;
  currentFile_ = 0;
  filePosition_ = 0;
  currentSector_ = 0;
}

void CVobSet::CloseSet() {
  if (!IsOpen() && !log_) return;
  ClearFiles();
  openIndex_ = -1;
  if (log_) {
    log_->Text(kLogClose);
    log_->Close();
    log_.reset();
  }
}

// Returns the sector actually reached, which is the end of the set for a target beyond it. Seeking
// to the current sector changes nothing, so the error counters survive it; only a real move clears
// them.
uint32_t CVobSet::Seek(uint32_t sector) {
  if (!IsOpen()) return currentSector_;
  log_->Number(kLogSeek, sector);
  if (sector != currentSector_) {
    int32_t file = FileCount() - 1;
    for (int32_t i = 0; i < FileCount(); ++i) {
      // A target on a file boundary picks the earlier file, at its end. With ends 100 and 150,
      // sector 100 lands at the end of the first file, and ReadVOB then steps on to the second.
      if (FileEnd(i) >= sector) {
        file = i;
        break;
      }
    }
    const uint32_t target = std::min(sector, totalSectors_);
    filePosition_ = (static_cast<int64_t>(target) - FileStart(file)) * kSectorBytes;
    currentFile_ = file;
    currentSector_ = target;
    errorRun_ = 0;
    playTries_ = 0;
  }
  log_->Number(kLogSeekDone, currentSector_);
  return currentSector_;
}

// Stays within one file per call, so fewer sectors than asked for is normal. With files of 100 and
// 50 sectors, asking for 20 at sector 90 gives 10, and the next call goes on in the second file.
bool CVobSet::ReadVOB(uint8_t* buffer, int32_t count, int32_t& sectorsRead) {
  sectorsRead = 0;
  // A request for no sectors reads nothing (and must not pass over the remaining files).
  if (!buffer || !IsOpen() || count <= 0) return false;
  log_->Text(kLogReadIn);
  int64_t available = 0;
  for (;;) {
    available = std::min<int64_t>(FileEnd(currentFile_) - currentSector_, count);
    if (available > 0) break;
    if (currentFile_ + 1 >= FileCount()) return false;
    ++currentFile_;
    filePosition_ = 0;
  }
  const int32_t want = static_cast<int32_t>(available);
  // Sectors that are skipped or that the read leaves untouched reach the caller as zeros.
  std::memset(buffer, 0, static_cast<size_t>(want) * kSectorBytes);
  int32_t reported = 0;
  if (preset_ == kPresetShrink) {
    reported = ShrinkRule(buffer, want);
  } else if (preset_ == kPresetPlain) {
    reported = PlainRule(buffer, want);
  } else {
    reported = PlayRule(buffer, want);
  }
  sectorsRead = reported;
  // Each rule has already moved filePosition_ by the number of sectors it reports; a new rule must
  // do the same or the two positions drift apart.
  currentSector_ += static_cast<uint32_t>(reported);
  if (reported == 0) {
    log_->Narrow(kLogReadFalse);
    return false;
  }
  log_->Text(kLogReadOut);
  return true;
}

// Reads sector by sector, so that an error costs one sector and not the whole request. The failing
// sector is included in done, and filePosition_ is already past it.
CVobSet::TLoopResult CVobSet::SectorLoop(uint8_t* buffer, int32_t count) {
  TLoopResult result;
  IDiscFile& file = *files_[static_cast<size_t>(currentFile_)];
  for (int32_t i = 0; i < count; ++i) {
    const TDiscRead read =
        file.ReadAt(filePosition_, buffer + static_cast<size_t>(i) * kSectorBytes, kSectorBytes);
    if (read.bytes > 0 || read.error == 0) {
      errorRun_ = 0;
    } else if (read.error == kDiscErrorData) {
      ++errorRun_;
      log_->Number(kLogCrcError, static_cast<int64_t>(currentSector_) + i);
    } else {
      // Any other error uses up both allowances: the shrink preset stops at this sector, and the
      // play presets refuse the next request.
      playTries_ = playTryLimit_;
      errorRun_ = kGeneralErrorRun;
      log_->Number(kLogGeneralError, read.error);
    }
    filePosition_ += kSectorBytes;
    result.done = i + 1;
    if (preset_ == kPresetShrink) {
      // The run carries over between calls. The 1025th bad sector in a row stops a call midway,
      // while a call ending on exactly 1024 is reported and ShrinkRule refuses the next.
      if (errorRun_ > kShrinkRunLimit) {
        log_->Text(kLogShrinkStop);
        result.failed = true;
        return result;
      }
    } else if (preset_ != kPresetPlain && errorRun_ > 0) {
      // The play presets count failed requests in playTries_, not runs of sectors, so the run
      // starts afresh.
      errorRun_ = 0;
      result.failed = true;
      return result;
    }
  }
  return result;
}

int32_t CVobSet::ShrinkRule(uint8_t* buffer, int32_t count) {
  if (errorRun_ >= kShrinkRunLimit) {
    log_->Text(kLogShrinkRefused);
    return 0;
  }
  return SectorLoop(buffer, count).done;
}

// Never refuses or stops early, so the full count is reported whatever the errors.
int32_t CVobSet::PlainRule(uint8_t* buffer, int32_t count) { return SectorLoop(buffer, count).done; }

// Reports the full count even when the loop stopped early. If the fourth of 16 sectors fails, done
// is 4, the file position skips the other 12 unread, and 16 are reported with one more try
// counted. A request without errors sets the tries back to 0.
int32_t CVobSet::PlayRule(uint8_t* buffer, int32_t count) {
  if (playTries_ >= playTryLimit_) {
    log_->Text(kLogPlayRefused);
    return 0;
  }
  const TLoopResult loop = SectorLoop(buffer, count);
  // An error counts as a try also when it hit the last sector asked for.
  if (loop.failed || loop.done < count) {
    filePosition_ += static_cast<int64_t>(count - loop.done) * kSectorBytes;
    ++playTries_;
    log_->Number(kLogPlayIgnored, playTries_);
  } else {
    playTries_ = 0;
  }
  return count;
}

// Applies from the next ReadVOB on and keeps the counters as they are. Kinds other than the three
// play presets leave the try limit unchanged. It may be called with no set open, when there is no
// log.
void CVobSet::SetPreset(int32_t kind) {
  preset_ = kind;
  if (kind == kPresetPlay) playTryLimit_ = kPlayTryLimitDefault;
  if (kind == kPresetPlayFew) playTryLimit_ = kPlayTryLimitFew;
  if (kind == kPresetPlayOnce) playTryLimit_ = kPlayTryLimitOnce;
  if (log_) log_->Number(kLogPreset, kind);
}

}  // namespace qelps
