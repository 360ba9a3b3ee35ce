/*
 * Builds small DVD folders and files for tests, reads a log back as text, and wraps the real file
 * system so that chosen sectors fail. BuildIfo and the stamped sector functions make synthetic
 * content, while AuthoredDvd runs outside tools and splits their title file. CFaultyDiscFileSystem
 * shares its failure table and counters with the files it opens, so a failure added after Open
 * still takes effect and the counts cover all files opened through the same object.
 */
#include "DiscFolder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>

#include <gtest/gtest.h>

#include "Peers.h"
#include "platform/disc/CDiscFileSystem.h"
#include "platform/disc/DiscPath.h"

namespace qelps::test {

namespace {

constexpr size_t kSector = 2048;

// Stores the high byte first, the byte order of DVD information files. The buffer must already be
// large enough, as nothing grows it here.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Writes an 8-byte head and then 12 bytes for each cell, in the order given. The head holds the
// highest VOB id rather than the number of cells, and the offset of the table's last byte: two
// cells give 8 + 24 - 1 = 31. BuildIfo leaves one sector for a table, which has room for 170
// cells.
void PutCellTable(std::vector<uint8_t>& b, size_t at, const std::vector<TCellSpec>& cells) {
  uint16_t vobs = 0;
  for (const TCellSpec& c : cells) vobs = std::max(vobs, c.vobId);
  Put16(b, at, vobs);
  Put32(b, at + 4, static_cast<uint32_t>(8 + 12 * cells.size() - 1));
  size_t e = at + 8;
  for (const TCellSpec& c : cells) {
    Put16(b, e, c.vobId);
    b[e + 2] = c.cellId;
    Put32(b, e + 4, c.first);
    Put32(b, e + 8, c.last);
    e += 12;
  }
}

}  // namespace

std::vector<uint8_t> BuildIfo(const TIfoSpec& spec) {
  std::vector<uint8_t> b(3 * kSector, 0);
  std::memcpy(b.data(), spec.manager ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS", 12);
  Put32(b, 0x0C, 100);  // last sector of the set (not used by the reader)
  Put32(b, 0x1C, 2);    // last sector of the information file
  if (spec.manager) Put16(b, 0x3E, spec.titleSets);
  // Without cells the pointers at 0xC0 and 0xD8 stay zero, as the buffer starts out zeroed.
  if (!spec.menu.empty()) {
    Put32(b, 0xC0, 3);  // menu VOBs
    Put32(b, 0xD8, 1);
    PutCellTable(b, kSector, spec.menu);
  }
  if (!spec.manager && !spec.title.empty()) {
    Put32(b, 0xC4, 3);
    Put32(b, 0xE0, 2);
    PutCellTable(b, 2 * kSector, spec.title);
  }
  return b;
}

std::vector<uint8_t> StampedSectors(uint32_t firstStamp, uint32_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * kSector);
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t stamp = firstStamp + s;
    uint8_t* p = bytes.data() + static_cast<size_t>(s) * kSector;
    // The final OR makes each filler byte odd, so none can be mistaken for zero fill. For stamp 2,
    // byte 4 is (262 + 28 + 1) | 1 = 291, stored as 0x23. The stamp then replaces the first four
    // bytes in the machine's own byte order.
    for (size_t i = 0; i < kSector; ++i) p[i] = static_cast<uint8_t>((stamp * 131 + i * 7 + 1) | 1);
    std::memcpy(p, &stamp, sizeof stamp);
  }
  return bytes;
}

void WriteStampedVob(const std::string& path, uint32_t firstStamp, uint32_t count) {
  const std::vector<uint8_t> bytes = StampedSectors(firstStamp, count);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ReadLogRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const std::string kNarrow = "ReadVOB return FALSE";
  std::vector<std::string> records;
  size_t at = 0;
  while (at < b.size()) {
    // Tested only where a record begins, and before the UTF-16 decoding, because this record has
    // no line end and its bytes would otherwise be paired into wrong characters.
    if (b.size() - at >= kNarrow.size() && std::memcmp(b.data() + at, kNarrow.data(), kNarrow.size()) == 0) {
      records.push_back("8:" + kNarrow);
      at += kNarrow.size();
      continue;
    }
    std::string text;
    bool ended = false;
    while (at + 1 < b.size()) {
      // The line end is two single bytes, not two UTF-16 units, so it is looked for before the
      // pair is decoded. A character U+0A0D would therefore end the record too.
      if (b[at] == 0x0D && b[at + 1] == 0x0A) {
        at += 2;
        ended = true;
        break;
      }
      uint32_t unit = b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
      at += 2;
      // A high surrogate takes the next unit as its low half: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < b.size()) {
        const uint32_t low = b[at] | static_cast<uint32_t>(b[at + 1]) << 8;
        at += 2;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      // Encodes the code point as one to four UTF-8 bytes; U+20AC takes the three-byte branch and
      // becomes E2 82 AC.
      if (unit < 0x80) {
        text += static_cast<char>(unit);
      } else if (unit < 0x800) {
        text += static_cast<char>(0xC0 | unit >> 6);
        text += static_cast<char>(0x80 | (unit & 0x3F));
      } else if (unit < 0x10000) {
        text += static_cast<char>(0xE0 | unit >> 12);
        text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        text += static_cast<char>(0xF0 | unit >> 18);
        text += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
    // The data ran out before a line end. The partial text is dropped, and a single leftover byte
    // ends here as well.
    if (!ended) {
      records.push_back("UNPARSED");
      break;
    }
    records.push_back(text);
  }
  return records;
}

namespace {

// Packs the authored folder into one tar, so the fixture is a single file that each call can
// unpack afresh. With set -e a failed encode or authoring step stops the script before tar runs.
// The chapter mark at 0:01 gives the two-second title its second cell.
const char* const kAuthorCommand =
    "set -e; d=$(mktemp -d); cd $d; "
    "S='-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000'; "
    "ffmpeg -hide_banner -nostdin -v error -y $S -t 2 -target ntsc-dvd -b:v 1500k title1.mpg; "
    "ffmpeg -hide_banner -nostdin -v error -y $S -t 1 -target ntsc-dvd -b:v 1000k short.mpg; "
    "printf '%s' '<dvdauthor dest=\"out\"><vmgm><menus><pgc><vob file=\"short.mpg\"/></pgc></menus></vmgm>"
    "<titleset><menus><pgc><vob file=\"short.mpg\"/></pgc></menus>"
    "<titles><pgc><vob file=\"title1.mpg\" chapters=\"0,0:01\"/></pgc></titles></titleset>"
    "<titleset><titles><pgc><vob file=\"short.mpg\"/></pgc></titles></titleset></dvdauthor>' > dvd.xml; "
    "VIDEO_FORMAT=NTSC dvdauthor -x dvd.xml >/dev/null 2>&1; "
    "tar -C out -cf {out} VIDEO_TS; cd /; rm -rf $d";

}  // namespace

std::string AuthoredDvd(const std::string& tag, std::vector<uint8_t>* wholeTitle) {
  if (!HavePeer("ffmpeg") || !HavePeer("dvdauthor")) {
    ADD_FAILURE() << "required peers ffmpeg and dvdauthor missing";
    return "";
  }
  const std::string tar = MakeFixture("vobset_two_titlesets.tar", kAuthorCommand);
  if (tar.empty()) return "";
  const std::string root = MakeTempDir(tag);
  if (RunCommand("tar -C '" + root + "' -xf '" + tar + "'").exitCode != 0) {
    ADD_FAILURE() << "cannot unpack " << tar;
    return "";
  }
  const std::string dvd = root + "/VIDEO_TS";
  const std::vector<uint8_t> title = ReadFileBytes(dvd + "/VTS_01_1.VOB");
  const size_t sectors = title.size() / kSector;
  // The cuts below need whole sectors, and 30 of them leave each of the three parts a useful size.
  if (title.size() % kSector != 0 || sectors < 30) {
    ADD_FAILURE() << "unexpected title file of " << title.size() << " bytes";
    return "";
  }
  // The extra sector in the second cut keeps the parts from being equal: 30 sectors are cut at 10
  // and 21 into parts of 10, 11 and 9.
  const std::vector<size_t> cuts = {0, sectors / 3 * kSector, (sectors / 3 * 2 + 1) * kSector, title.size()};
  // The whole title is already in memory, so overwriting VTS_01_1.VOB with its own first part
  // loses nothing.
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    WriteFileBytes(dvd + "/VTS_01_" + std::to_string(i + 1) + ".VOB",
                   std::vector<uint8_t>(title.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                        title.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1])));
  }
  if (wholeTitle) *wholeTitle = title;
  return root;
}

namespace {

// Wraps one open file and looks in the shared failure table before passing a read on. Shared
// ownership keeps the table and counters alive even when the file outlives the file system object
// that opened it.
class CFaultyFile final : public IDiscFile {
 public:
  CFaultyFile(std::unique_ptr<IDiscFile> file, std::string name,
              std::shared_ptr<std::map<std::pair<std::string, uint32_t>, int32_t>> failures,
              std::shared_ptr<int64_t> pastEnd, std::shared_ptr<int64_t> reads)
      : file_(std::move(file)), name_(std::move(name)), failures_(std::move(failures)),
        pastEnd_(std::move(pastEnd)), reads_(std::move(reads)) {}

  int64_t GetSize() const override { return file_->GetSize(); }

  // Both counters are updated before the lookup, so a read that is made to fail is counted too.
  // The lookup goes by the sector in which the read begins: offset 6144 is sector 3. A read past
  // the end is only recorded here and still reaches the real file.
  TDiscRead ReadAt(int64_t offset, void* buffer, int32_t bytes) override {
    ++*reads_;
    if (offset < 0 || offset + bytes > file_->GetSize()) ++*pastEnd_;
    const auto it = failures_->find({name_, static_cast<uint32_t>(offset / static_cast<int64_t>(kSector))});
    if (it != failures_->end()) return TDiscRead{0, it->second};
    return file_->ReadAt(offset, buffer, bytes);
  }

 private:
  std::unique_ptr<IDiscFile> file_;
  std::string name_;
  std::shared_ptr<std::map<std::pair<std::string, uint32_t>, int32_t>> failures_;
  std::shared_ptr<int64_t> pastEnd_;
  std::shared_ptr<int64_t> reads_;
};

}  // namespace

CFaultyDiscFileSystem::CFaultyDiscFileSystem()
    : system_(std::make_unique<CDiscFileSystem>()),
      failures_(std::make_shared<std::map<std::pair<std::string, uint32_t>, int32_t>>()),
      readsPastEnd_(std::make_shared<int64_t>(0)),
      reads_(std::make_shared<int64_t>(0)) {}

CFaultyDiscFileSystem::~CFaultyDiscFileSystem() = default;

// Names are stored in lower case, as Open does, so that both sides meet on the same key. Naming a
// sector again replaces its error.
void CFaultyDiscFileSystem::FailSector(const std::string& name, uint32_t sector, int32_t error) {
  (*failures_)[{LowerAscii(name), sector}] = error;
}

void CFaultyDiscFileSystem::FailSectors(const std::string& name, uint32_t first, uint32_t count,
                                        int32_t error) {
  for (uint32_t s = 0; s < count; ++s) FailSector(name, first + s, error);
}

std::unique_ptr<IDiscFile> CFaultyDiscFileSystem::Open(const std::string& path) {
  std::unique_ptr<IDiscFile> file = system_->Open(path);
  if (!file) return nullptr;
  std::string folder;
  std::string name;
  // Only the file name goes into the key, so files of the same name in different folders share
  // their failures.
  SplitDiscPath(path, folder, name);
  return std::make_unique<CFaultyFile>(std::move(file), LowerAscii(name), failures_, readsPastEnd_, reads_);
}

}  // namespace qelps::test
