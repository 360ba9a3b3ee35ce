/*
 * Lists the VOB sets of a DVD folder as a snapshot of plain values and, separately, opens one set
 * as a stream of bytes. ListFolder fills sets_, and GetSet and GetSetFile answer from that copy
 * without going back to the disc. OpenSet fills storage_, which SetPreset, GetSize and Read then
 * use. The two halves share nothing but the mutex, so a set can be opened without a listing before
 * it.
 */
#include "storage/CVobSetReader.h"

#include <new>

#include "platform/disc/CDiscFileSystem.h"
#include "storage/CVobSet.h"

namespace qelps {

void* CVobSetReader::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CVobSetReader, IQELVobSetReader>()};
  return LookupInterface(this, kTable, iid);
}

HRESULT CVobSetReader::ListFolder(const char* folder, int32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!folder) return E_POINTER;
  CMutexGuard guard(mutex_);
  try {
    // The old list goes before the new one is built, so after a failed or empty listing GetSet
    // finds no set at all.
    sets_.clear();
    auto files = std::make_shared<CDiscFileSystem>();
    CVobSet list(files, std::string());  // listing writes no log
    // S_FALSE is a success code: a caller that tests only for failure must also look at count,
    // which is 0 here.
    if (!list.BuildList(folder)) return S_FALSE;
    for (int32_t i = 0; i < list.SetCount(); ++i) {
      TListedSet set;
      set.name = *list.SetName(i);
      set.kind = list.SetKind(i);
      set.addressed = list.SetAddressedSectors(i);
      // Each set is opened in an object of its own that lives for one pass, which leaves list
      // closed and its indices steady. The folder is read again for it, hence the check of i
      // against the new count. A set that does not open is still listed, with 0 sectors and no
      // files.
      CVobSet probe(files, std::string());
      if (probe.BuildList(folder) && i < probe.SetCount() && probe.OpenSet(i)) {
        set.sectors = probe.SetSectors();
        for (int32_t f = 0; f < probe.FileCount(); ++f) {
          set.files.push_back(probe.FileName(f));
          set.fileSectors.push_back(probe.FileSectors(f));
        }
      }
      sets_.push_back(std::move(set));
    }
  } catch (const std::bad_alloc&) {
    // Drops a half-built list so that it agrees with the count of 0 already stored.
    sets_.clear();
    return E_OUTOFMEMORY;
  }
  *count = static_cast<int32_t>(sets_.size());
  return S_OK;
}

HRESULT CVobSetReader::GetSet(int32_t index, const char** name, int32_t* kind, int32_t* files,
                              uint32_t* sectors, uint32_t* addressed) {
  CMutexGuard guard(mutex_);
  if (index < 0 || index >= static_cast<int32_t>(sets_.size())) return E_INVALIDARG;
  const TListedSet& set = sets_[static_cast<size_t>(index)];
  // The pointer leads into sets_ and outlives the lock, so the caller must copy the text before
  // the next ListFolder.
  if (name) *name = set.name.c_str();
  if (kind) *kind = set.kind;
  if (files) *files = static_cast<int32_t>(set.files.size());
  if (sectors) *sectors = set.sectors;
  if (addressed) *addressed = set.addressed;
  return S_OK;
}

HRESULT CVobSetReader::GetSetFile(int32_t index, int32_t file, const char** path, uint32_t* sectors) {
  CMutexGuard guard(mutex_);
  if (index < 0 || index >= static_cast<int32_t>(sets_.size())) return E_INVALIDARG;
  const TListedSet& set = sets_[static_cast<size_t>(index)];
  if (file < 0 || file >= static_cast<int32_t>(set.files.size())) return E_INVALIDARG;
  if (path) *path = set.files[static_cast<size_t>(file)].c_str();
  if (sectors) *sectors = set.fileSectors[static_cast<size_t>(file)];
  return S_OK;
}

HRESULT CVobSetReader::OpenSet(const char* path) {
  if (!path) return E_POINTER;
  CMutexGuard guard(mutex_);
  storage_.Reset();  // closes an open set and its log
  try {
    // The new storage is held locally until the open succeeds. On every other path storage_ stays
    // empty, so GetSize answers 0 and Read E_INVALIDARG.
    RefPtr<CStreamStorage> storage = CStreamStorage::Create();
    switch (storage->OpenFile(path, CStreamFileInfo::kKindVobSet)) {
      case CStreamStorage::kOk:
        storage_ = storage;
        return S_OK;
      case CStreamStorage::kNotFound:
        return E_INVALIDARG;
      case CStreamStorage::kCreateFailed:
        return E_OUTOFMEMORY;
      default:
        return E_FAIL;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CVobSetReader::SetPreset(int32_t preset) {
  CMutexGuard guard(mutex_);
  // Without an open set the preset is dropped, yet the answer is S_OK. Each OpenSet makes a new
  // storage, so the preset has to be set after it.
  if (storage_) storage_->SetPreset(preset);
  return S_OK;
}

HRESULT CVobSetReader::GetSize(int64_t* bytes) {
  if (!bytes) return E_POINTER;
  CMutexGuard guard(mutex_);
  *bytes = storage_ ? storage_->GetSize() : 0;
  return S_OK;
}

HRESULT CVobSetReader::Read(int64_t position, uint8_t* buffer, int32_t count) {
  // A null buffer is accepted for a count of 0; a negative count is refused below.
  if (!buffer && count > 0) return E_POINTER;
  CMutexGuard guard(mutex_);
  if (!storage_ || count < 0) return E_INVALIDARG;
  try {
    switch (storage_->ReadBytes(buffer, position, count)) {
      case CStreamStorage::kOk:
        return S_OK;
      case CStreamStorage::kOutside:
        return E_INVALIDARG;
      default:
        return E_FAIL;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QelCreateVobSetReader(IQELVobSetReader** out) noexcept {
  return CreateComponent<CVobSetReader>(nullptr, IID_IQELVobSetReader, reinterpret_cast<void**>(out));
}

}  // namespace qelps
