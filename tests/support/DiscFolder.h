#pragma once
// DVD-Video folders for tests: small information files with chosen cell address tables, VOB
// files whose sectors carry their own numbers, and a file system double that fails chosen
// sectors the way a damaged disc does.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/disc/IDiscFileSystem.h"

namespace qelps::test {

struct TCellSpec {
  uint16_t vobId = 1;
  uint8_t cellId = 1;
  uint32_t first = 0;
  uint32_t last = 0;
};

struct TIfoSpec {
  bool manager = false;
  uint16_t titleSets = 0;          // manager only
  std::vector<TCellSpec> menu;     // no table when empty
  std::vector<TCellSpec> title;    // title sets only; no table when empty
};

// An information file (VIDEO_TS.IFO or VTS_xx_0.IFO): the management table in sector 0, the
// menu cell address table in sector 1, the title one in sector 2.
std::vector<uint8_t> BuildIfo(const TIfoSpec& spec);

// The bytes of a sector stamped with `stamp` (every byte depends on stamp and offset).
std::vector<uint8_t> StampedSectors(uint32_t firstStamp, uint32_t count);
// Writes count stamped sectors (firstStamp, firstStamp + 1, ...) to path.
void WriteStampedVob(const std::string& path, uint32_t firstStamp, uint32_t count);

// Log records as text: UTF-16LE records ended by 0x0D 0x0A become UTF-8 strings; the 8-bit
// record "ReadVOB return FALSE" (written without a line end) becomes "8:ReadVOB return FALSE".
// Bytes that fit neither form end the list with an "UNPARSED" entry.
std::vector<std::string> ReadLogRecords(const std::string& path);

// A DVD folder authored by dvdauthor (made once, kept as a fixture): two title sets, a manager
// menu, a menu in title set 1 and a title of two cells there, which is split here into
// VTS_01_1.VOB, VTS_01_2.VOB and VTS_01_3.VOB on sector boundaries (dvdauthor splits at 1 GiB
// only). Answers the folder holding VIDEO_TS (in a fresh folder for the test) and, in
// wholeTitle, the title's file as dvdauthor wrote it; "" (with a failure recorded) when the
// peers fail.
std::string AuthoredDvd(const std::string& tag, std::vector<uint8_t>* wholeTitle);

// The system's files, except that reads of chosen sectors fail with chosen errors. Also
// records reads that reach past the end of a file.
class CFaultyDiscFileSystem final : public IDiscFileSystem {
 public:
  CFaultyDiscFileSystem();
  ~CFaultyDiscFileSystem() override;

  // Reads of sector (2048-byte unit from the file's start) of the file named name (any case)
  // fail with error (kDiscErrorData or another code).
  void FailSector(const std::string& name, uint32_t sector, int32_t error);
  void FailSectors(const std::string& name, uint32_t first, uint32_t count, int32_t error);

  std::unique_ptr<IDiscFile> Open(const std::string& path) override;

  int64_t ReadsPastEnd() const { return *readsPastEnd_; }
  int64_t Reads() const { return *reads_; }

 private:
  std::unique_ptr<IDiscFileSystem> system_;
  std::shared_ptr<std::map<std::pair<std::string, uint32_t>, int32_t>> failures_;
  std::shared_ptr<int64_t> readsPastEnd_;
  std::shared_ptr<int64_t> reads_;
};

}  // namespace qelps::test
