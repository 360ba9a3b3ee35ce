/*
 * Turns the key tree into quoted text and back, and moves that text to and from disk. Load reads a
 * whole file and hands it to FromText; Save takes the text from ToText and replaces the file
 * through a temporary one in the same folder. Neither takes the lock, so a caller that changes the
 * store holds a CRegistryStoreLock from before Load until after Save. Failed system calls come
 * back as HRESULTs through FromErrno, malformed text as QEL_E_STORE_INVALID.
 */
#include "platform/CRegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "qelps/Module.h"

namespace qelps {

namespace {

constexpr char kSeparator = '\\';
// FromText skips this as a comment; its newline keeps the first key off the comment line.
constexpr const char* kHeader = "# QELPSCore3 registry store\n";
// A store this large is not one (a few kilobytes per component); reading stops there.
constexpr std::size_t kMaxStoreBytes = 16u << 20;

HRESULT FromErrno(int error) noexcept {
  return error == EACCES || error == EPERM || error == EROFS ? E_ACCESSDENIED : E_FAIL;
}

// Newlines must be escaped because FromText cuts the text into lines before it unquotes anything.
// For example, a"b\c is written as "a\"b\\c".
void Quote(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

// Reads a quoted string at text[pos]; pos ends after the closing quote.
bool Unquote(std::string_view text, std::size_t& pos, std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= text.size()) return false;
      c = text[pos];
      if (c == 'n') c = '\n';
      else if (c != '\\' && c != '"') return false;
    }
    out += c;
  }
  return false;
}

// write may take only part of the data, so the loop carries on from where it stopped. On failure
// errno is left for Save to translate.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". "/" and "." are their own parents, which
// ends the recursion in MakeFolders.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p for the store's folder (private to the user when made here).
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = ParentOf(dir);
  if (parent != dir && !MakeFolders(parent)) return false;
  // EEXIST counts as success because another process may make the folder between the stat and the
  // mkdir.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool AbsoluteSetting(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return false;
  value = v;
  return true;
}

}  // namespace

// "A\B\C" adds A, A\B and A\B\C; keys that already exist keep their values.
void CRegistryStore::CreateKey(const std::string& path) {
  // A path that starts with the separator has no key above it: the empty path is no key (it
  // has no text form, so a store holding it could not be read back).
  for (std::size_t at = path.find(kSeparator, 1); at != std::string::npos; at = path.find(kSeparator, at + 1))
    keys_.try_emplace(path.substr(0, at));
  keys_.try_emplace(path);
}

void CRegistryStore::SetValue(const std::string& path, const std::string& name, const std::string& value) {
  CreateKey(path);
  keys_[path][name] = value;
}

const std::string* CRegistryStore::GetValue(const std::string& path, const std::string& name) const {
  const auto key = keys_.find(path);
  if (key == keys_.end()) return nullptr;
  const auto value = key->second.find(name);
  return value == key->second.end() ? nullptr : &value->second;
}

void CRegistryStore::DeleteTree(const std::string& path) {
  const std::string below = path + kSeparator;
  // In sorted order a sibling can stand between a key and its children: A, A-B, A\C, since '-'
  // sorts before '\'. The walk therefore steps over such siblings and stops only where the prefix
  // itself ends.
  for (auto it = keys_.lower_bound(path); it != keys_.end();) {
    if (it->first == path || it->first.compare(0, below.size(), below) == 0) it = keys_.erase(it);
    else if (it->first.compare(0, path.size(), path) == 0) ++it;  // a sibling sharing the prefix
    else break;
  }
}

std::string CRegistryStore::ToText() const {
  std::string out = kHeader;
  for (const auto& [path, values] : keys_) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [name, value] : values) {
      if (name.empty()) out += '@';
      else Quote(out, name);
      out += '=';
      Quote(out, value);
      out += '\n';
    }
  }
  return out;
}

HRESULT CRegistryStore::FromText(std::string_view text, CRegistryStore& out) {
  // Parsing fills a local store that replaces out only at the end, so invalid text leaves out
  // unchanged.
  CRegistryStore store;
  std::string current;
  bool inKey = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Three characters are the shortest key line; "[]" would name the empty path.
      if (line.size() < 3 || line.back() != ']') return QEL_E_STORE_INVALID;
      current.assign(line.substr(1, line.size() - 2));
      store.CreateKey(current);
      inKey = true;
      continue;
    }
    if (!inKey) return QEL_E_STORE_INVALID;
    std::string name, value;
    std::size_t pos = 0;
    // The default value is written as @, so a quoted empty name is refused.
    if (line[0] == '@') pos = 1;
    else if (!Unquote(line, pos, name) || name.empty()) return QEL_E_STORE_INVALID;
    if (pos >= line.size() || line[pos] != '=') return QEL_E_STORE_INVALID;
    ++pos;
    if (!Unquote(line, pos, value) || pos != line.size()) return QEL_E_STORE_INVALID;
    // A repeated name overwrites the earlier value, and a repeated key line adds to the same key.
    store.keys_[current][name] = value;
  }
  out = std::move(store);
  return S_OK;
}

HRESULT CRegistryStore::Load(const std::string& path, CRegistryStore& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out = CRegistryStore();
    return errno == ENOENT ? S_OK : FromErrno(errno);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return FromErrno(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so memory use passes the limit by one buffer at most.
    if (text.size() > kMaxStoreBytes) {
      ::close(fd);
      return QEL_E_STORE_INVALID;
    }
  }
  ::close(fd);
  return FromText(text, out);
}

HRESULT CRegistryStore::Save(const std::string& path, TWriteFunction write) const {
  const std::string dir = ParentOf(path);
  if (!MakeFolders(dir)) return FromErrno(errno);
  std::string tmpl = path + ".XXXXXX";
  // mkstemp writes the name it chose over the X characters, so it needs a writable, terminated
  // buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return FromErrno(errno);
  ::fchmod(fd, 0644);  // readable as text, like other configuration files
  const std::string text = ToText();
  // The data must reach the disk before the rename, or a crash could leave the store's name on an
  // incomplete file.
  const bool written = (write ? write : &WriteAll)(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(name.data());
    return FromErrno(written ? errno : writeError);
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.data());
    return FromErrno(error);
  }
  // Make the rename itself durable.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // The new store is already in place here, so a failure to flush the folder is not reported.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return S_OK;
}

// The lock sits on a separate file because Save replaces the store file itself, and a lock on the
// replaced file would no longer exclude anyone. The caller must check Result: after a failure the
// object exists but holds no lock.
CRegistryStoreLock::CRegistryStoreLock(const std::string& storePath) {
  if (!MakeFolders(ParentOf(storePath))) {
    result_ = FromErrno(errno);
    return;
  }
  const std::string lockPath = storePath + ".lock";
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    result_ = FromErrno(errno);
    return;
  }
  // Blocks until the lock is free. A second lock object for the same store on the same thread
  // would wait for the first forever.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      result_ = FromErrno(errno);
      return;
    }
  }
}

CRegistryStoreLock::~CRegistryStoreLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

HRESULT RegistryStoreLocation(std::string& path) {
  std::string base;
  if (AbsoluteSetting("QELPS_REGISTRY_FILE", path)) return S_OK;
  if (AbsoluteSetting("XDG_CONFIG_HOME", base)) {
    path = base + "/qelpscore3/registry.txt";
    return S_OK;
  }
  if (AbsoluteSetting("HOME", base)) {
    path = base + "/.config/qelpscore3/registry.txt";
    return S_OK;
  }
  return E_FAIL;
}

}  // namespace qelps
