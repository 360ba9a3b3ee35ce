/*
 * Joins, splits and compares '/'-separated paths purely as strings, without consulting the file
 * system.
 */
#include "platform/disc/DiscPath.h"

namespace qelps {

std::string JoinDiscPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void SplitDiscPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
    return;
  }
  // A slash at position 0 is the root itself; cutting before it would turn "/a" into an empty
  // folder, which stands for a path without any folder.
  folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

}  // namespace qelps
