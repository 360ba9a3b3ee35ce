#include "DvdNavReport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/Peers.h"

namespace qelps::test {

uint64_t TNavRecord::U(const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) {
    ADD_FAILURE() << "no field " << key;
    return 0;
  }
  return std::stoull(it->second);
}

std::vector<uint64_t> TNavRecord::Button(int index, std::string* command) const {
  std::vector<uint64_t> v;
  auto it = fields.find("btn" + std::to_string(index));
  if (it == fields.end()) return v;
  std::stringstream in(it->second);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (v.size() == 10) {
      if (command) *command = part;
      break;
    }
    v.push_back(std::stoull(part));
  }
  return v;
}

std::vector<TNavRecord> ReadNavPacks(const std::string& vobPath) {
  std::vector<TNavRecord> out;
  const CommandResult r = RunCommand(std::string(QELPS_BINARY_DIR) + "/tests/navcheck '" + vobPath + "'");
  if (r.exitCode != 0) {
    ADD_FAILURE() << "navcheck failed: " << r.err;
    return out;
  }
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    std::string w;
    words >> w;
    if (w != "nav") continue;
    TNavRecord rec;
    while (words >> w) {
      const size_t eq = w.find('=');
      if (eq != std::string::npos) rec.fields[w.substr(0, eq)] = w.substr(eq + 1);
    }
    out.push_back(std::move(rec));
  }
  return out;
}

TVobLayout ScanVob(const std::vector<uint8_t>& vob) {
  constexpr size_t kSector = 2048;
  TVobLayout l;
  std::vector<uint8_t> es;
  std::vector<size_t> esSector;
  for (size_t s = 0; s * kSector + kSector <= vob.size(); ++s) {
    const uint8_t* p = &vob[s * kSector];
    TSectorInfo info;
    size_t at = 14 + (p[13] & 7);
    while (at + 6 <= kSector && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) {
      const int id = p[at + 3];
      const size_t len = size_t(p[at + 4]) << 8 | p[at + 5];
      if (id == 0xBB || id == 0xBE) {
        at += 6 + len;
        continue;
      }
      if (id == 0xBF) info.nav = true;
      if (info.streamId == 0) info.streamId = id;
      if (id == 0xBD) info.subStream = p[at + 9 + p[at + 8]];
      if ((id & 0xF0) == 0xE0) {
        const size_t data = at + 9 + p[at + 8];
        for (size_t i = data; i < at + 6 + len && i < kSector; ++i) {
          es.push_back(p[i]);
          esSector.push_back(s);
        }
      }
      at += 6 + len;
    }
    l.sectors.push_back(info);
  }
  // A picture runs from its start code to the next picture, sequence, GOP or end code.
  int open = -1;
  for (size_t i = 0; i + 5 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t c = es[i + 3];
    if (c == 0x00 || c == 0xB3 || c == 0xB8 || c == 0xB7) {
      if (open >= 0 && i > 0) l.pictures[size_t(open)].lastSector = esSector[i - 1];
      open = -1;
    }
    if (c == 0x00) {
      l.pictures.push_back({(es[i + 5] >> 3) & 7, 0});
      l.pictureFirstSector.push_back(esSector[i]);
      open = int(l.pictures.size()) - 1;
    }
  }
  if (open >= 0) l.pictures[size_t(open)].lastSector = esSector.back();
  return l;
}

}  // namespace qelps::test
