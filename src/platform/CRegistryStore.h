#pragma once
// The registry store of this platform: a tree of keys, each with named string values (the
// name "" is the key's default value), kept in one text file that is written atomically
// (a temporary file beside it, flushed, then renamed over it) so an interrupted write leaves
// the previous store as it was. Keys are paths with '\' between their parts and compare
// exactly. File format, UTF-8:
//
//   # comment
//   [CLSID\{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}]
//   @="CQELPSMuxer Object"
//   "AppID"="{68843F14-12A5-47AB-A20B-0CB85F4EE3B6}"
//
// Values are quoted with \\, \" and \n escapes.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "qelps/Result.h"

namespace qelps {

class CRegistryStore {
 public:
  using TValues = std::map<std::string, std::string>;
  using TKeys = std::map<std::string, TValues>;

  bool HasKey(const std::string& path) const { return keys_.count(path) != 0; }
  // Creates the key and every key above it.
  void CreateKey(const std::string& path);
  void SetValue(const std::string& path, const std::string& name, const std::string& value);
  // The value, or null when the key or the value is missing.
  const std::string* GetValue(const std::string& path, const std::string& name) const;
  // Removes the key and every key below it.
  void DeleteTree(const std::string& path);
  const TKeys& Keys() const noexcept { return keys_; }

  std::string ToText() const;
  // QEL_E_STORE_INVALID when a line is neither a key, a value, a comment nor blank.
  static HRESULT FromText(std::string_view text, CRegistryStore& out);

  // A missing file is an empty store; one above 16 MiB is QEL_E_STORE_INVALID.
  static HRESULT Load(const std::string& path, CRegistryStore& out);
  // Writes one chunk to fd; false on failure. Tests pass one that fails half way.
  using TWriteFunction = bool (*)(int fd, const char* data, std::size_t size);
  HRESULT Save(const std::string& path, TWriteFunction write = nullptr) const;

 private:
  TKeys keys_;
};

// Holds the store's companion lock file for one read-modify-write, so two registrations at
// once do not lose each other's entries.
class CRegistryStoreLock {
 public:
  explicit CRegistryStoreLock(const std::string& storePath);
  ~CRegistryStoreLock();
  CRegistryStoreLock(const CRegistryStoreLock&) = delete;
  CRegistryStoreLock& operator=(const CRegistryStoreLock&) = delete;
  HRESULT Result() const noexcept { return result_; }

 private:
  int fd_ = -1;
  HRESULT result_ = S_OK;
};

// Where the store lives: $QELPS_REGISTRY_FILE, else $XDG_CONFIG_HOME/qelpscore3/registry.txt,
// else $HOME/.config/qelpscore3/registry.txt (relative settings are ignored). E_FAIL when none.
HRESULT RegistryStoreLocation(std::string& path);

}  // namespace qelps
