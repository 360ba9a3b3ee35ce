#pragma once
// Navigation packs of a VOB as libdvdread reads them (the navcheck program), and the VOB's
// sectors as far as the checks need them: which stream each pack carries and where the
// video pictures end.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qelps::test {

struct TNavRecord {
  std::map<std::string, std::string> fields;
  uint64_t U(const std::string& key) const;
  // A button entry's values (colour table, x start, x end, y start, y end, up, down, left,
  // right, auto action) and its command in hex.
  std::vector<uint64_t> Button(int index, std::string* command = nullptr) const;
};

// Runs navcheck on the file; an empty list and a recorded failure when it cannot.
std::vector<TNavRecord> ReadNavPacks(const std::string& vobPath);

struct TSectorInfo {
  int streamId = 0;   // PES stream_id of the pack's first packet (0xBA-only packs: 0)
  int subStream = -1; // private stream 1 sub-stream id
  bool nav = false;
};

struct TPictureEnd {
  int type = 0;          // picture_coding_type
  size_t lastSector = 0; // sector holding the picture's last byte
};

struct TVobLayout {
  std::vector<TSectorInfo> sectors;
  std::vector<TPictureEnd> pictures;  // in coding order
  std::vector<size_t> pictureFirstSector;
};

TVobLayout ScanVob(const std::vector<uint8_t>& vob);

inline constexpr uint32_t kNavNone = 0x3FFFFFFF;
inline constexpr uint32_t kNavExists = 0x80000000;
inline constexpr uint32_t kNavDistance = 0x3FFFFFFF;

// 90 kHz ticks of one frame of the cell time code: 3600 at 25 fps, 3003 at 30 (29.97) fps.
// The field rules on one VOB, as libdvdread reads its NAV packs; audioIds: the streams whose
// synchronisation offsets are checked.
void CheckNavPacks(const std::vector<uint8_t>& vob, const std::vector<TNavRecord>& navs, int64_t timeCodeTicks,
                   const std::vector<uint16_t>& audioIds);

}  // namespace qelps::test
