#pragma once

#include <string>

namespace qelps {

// Folder + '/' + name (no doubled separator; an empty folder gives the name alone).
std::string JoinDiscPath(const std::string& folder, const std::string& name);
// Splits a path at its last '/' into folder and file name ("" folder when there is none;
// the root folder stays "/").
void SplitDiscPath(const std::string& path, std::string& folder, std::string& name);
// ASCII lower case (disc file names are ASCII; other bytes are kept).
std::string LowerAscii(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace qelps
