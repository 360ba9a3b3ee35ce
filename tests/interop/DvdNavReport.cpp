/*
 * Turns the text output of the navcheck program into one record per NAV pack and tests those
 * records against a separate scan of the same VOB's bytes. ReadNavPacks supplies the records, and
 * CheckNavPacks takes them in file order along with the VOB, which it passes to ScanVob to learn
 * what each sector holds and where pictures begin and end. The expected addresses, times and
 * search targets are then derived from that layout and from neighbouring records, so a field is
 * not merely compared with itself. Problems are reported as test failures rather than return
 * codes.
 */
#include "DvdNavReport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/Peers.h"

namespace qelps::test {

// A missing key records a failure and yields 0, so the caller goes on and may report follow-up
// mismatches. Values are parsed as decimal, and text that is not a number throws.
uint64_t TNavRecord::U(const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) {
    ADD_FAILURE() << "no field " << key;
    return 0;
  }
  return std::stoull(it->second);
}

// The field is a comma-separated list: ten numbers, then the command text, which goes to command
// if the caller passed one. An absent button gives an empty vector, and with fewer than eleven
// parts command stays untouched.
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
    // Only lines whose first word is "nav" describe a pack; other output is ignored.
    if (w != "nav") continue;
    TNavRecord rec;
    while (words >> w) {
      const size_t eq = w.find('=');
      // The split is at the first equals sign, so a value may contain further ones.
      if (eq != std::string::npos) rec.fields[w.substr(0, eq)] = w.substr(eq + 1);
    }
    out.push_back(std::move(rec));
  }
  return out;
}

// Walks the packets of each sector and also joins the video payloads into one stream, with
// esSector giving the source sector of every byte. Joining them lets a start code that straddles
// two sectors still be found.
TVobLayout ScanVob(const std::vector<uint8_t>& vob) {
  constexpr size_t kSector = 2048;
  TVobLayout l;
  std::vector<uint8_t> es;
  std::vector<size_t> esSector;
  for (size_t s = 0; s * kSector + kSector <= vob.size(); ++s) {
    const uint8_t* p = &vob[s * kSector];
    TSectorInfo info;
    // An MPEG-2 pack header has 14 bytes, followed by as many stuffing bytes as the low three bits
    // of byte 13 say.
    size_t at = 14 + (p[13] & 7);
    while (at + 6 <= kSector && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) {
      const int id = p[at + 3];
      const size_t len = size_t(p[at + 4]) << 8 | p[at + 5];
      // System headers and padding carry no stream, so they must not become the sector's streamId,
      // which is taken from the first other packet.
      if (id == 0xBB || id == 0xBE) {
        at += 6 + len;
        continue;
      }
      if (id == 0xBF) info.nav = true;
      if (info.streamId == 0) info.streamId = id;
      // Payload starts after nine fixed bytes and the optional header, whose length is in byte 8.
      // With a length of 5 the sub-stream id is at offset 14 of the packet.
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
  // The margin of five bytes is needed because the picture type is read from es[i + 5].
  for (size_t i = 0; i + 5 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t c = es[i + 3];
    // Slice and extension codes do not end a picture; only these four do. The byte before the code
    // is the picture's last, and its sector is the end address.
    if (c == 0x00 || c == 0xB3 || c == 0xB8 || c == 0xB7) {
      if (open >= 0 && i > 0) l.pictures[size_t(open)].lastSector = esSector[i - 1];
      open = -1;
    }
    if (c == 0x00) {
      // The type follows the 10-bit temporal reference, in bits 5 to 3 of the second byte: 0x50
      // gives 2, a P picture. The last sector stays 0 until the picture is closed.
      l.pictures.push_back({(es[i + 5] >> 3) & 7, 0});
      l.pictureFirstSector.push_back(esSector[i]);
      open = int(l.pictures.size()) - 1;
    }
  }
  if (open >= 0) l.pictures[size_t(open)].lastSector = esSector.back();
  return l;
}

namespace {

// Search steps in 90 kHz ticks: k from 0 to 14 gives 0.5 s to 7.5 s in half seconds, and 15 to 18
// give 10, 30, 60 and 120 s. A larger k would read past the table.
int64_t Step(int k) {
  static const int64_t kLong[] = {900000, 2700000, 5400000, 10800000};
  return k < 15 ? int64_t(k + 1) * 45000 : kLong[k - 15];
}

// The VOBU holding time t among the cell's VOBUs [first, last], or -1.
int VobuAt(const std::vector<TNavRecord>& n, size_t first, size_t last, int64_t t) {
  for (size_t i = first; i <= last; ++i) {
    if (int64_t(n[i].U("vobu_s_ptm")) <= t && t < int64_t(n[i].U("vobu_e_ptm"))) return int(i);
  }
  return -1;
}

uint64_t SectorOf(const TNavRecord& r) { return r.U("sector"); }

// The frame count a cell elapsed time stands for at the time code's rate.
int64_t TimeCodeFrames(uint64_t bcd) {
  auto d = [](uint64_t b) { return int64_t((b >> 4) * 10 + (b & 15)); };
  const int64_t rate = (bcd & 0xC0) == 0xC0 ? 30 : 25;
  return ((d(bcd >> 24 & 0xFF) * 60 + d(bcd >> 16 & 0xFF)) * 60 + d(bcd >> 8 & 0xFF)) * rate + d(bcd & 0x3F);
}

}  // namespace

void CheckNavPacks(const std::vector<uint8_t>& vob, const std::vector<TNavRecord>& n, int64_t timeCodeTicks,
                   const std::vector<uint16_t>& audioIds) {
  const TVobLayout layout = ScanVob(vob);
  ASSERT_FALSE(n.empty());
  ASSERT_EQ(SectorOf(n[0]), 0u) << "the VOB starts with a NAV pack";
  // Cells: runs of NAV packs with the same VOB and cell number.
  std::vector<size_t> cellFirst(n.size()), cellLast(n.size());
  for (size_t i = 0; i < n.size(); ++i) {
    const bool same = i > 0 && n[i].U("c_idn") == n[i - 1].U("c_idn") && n[i].U("vob_idn") == n[i - 1].U("vob_idn");
    cellFirst[i] = same ? cellFirst[i - 1] : i;
  }
  // Runs backwards so that each pack copies the end its successor has already found. Cell numbers
  // 1, 1, 2 give first indices 0, 0, 2 and last indices 1, 1, 2.
  for (size_t i = n.size(); i-- > 0;) cellLast[i] = i + 1 < n.size() && cellFirst[i + 1] == cellFirst[i] ? cellLast[i + 1] : i;

  for (size_t i = 0; i < n.size(); ++i) {
    SCOPED_TRACE("NAV pack " + std::to_string(i) + " at sector " + std::to_string(SectorOf(n[i])));
    const uint64_t s = SectorOf(n[i]);
    // A VOBU reaches to the sector before the next NAV pack, and the last one to the end of the
    // VOB.
    const uint64_t end = i + 1 < n.size() ? SectorOf(n[i + 1]) - 1 : layout.sectors.size() - 1;
    EXPECT_EQ(n[i].U("pci_lbn"), s);
    EXPECT_EQ(n[i].U("dsi_lbn"), s);
    EXPECT_EQ(s + n[i].U("vobu_ea"), end) << "VOBU end address";
    for (uint64_t k = s + 1; k <= end; ++k) EXPECT_FALSE(layout.sectors[k].nav);

    const bool firstOfCell = cellFirst[i] == i, lastOfCell = cellLast[i] == i;
    EXPECT_EQ(n[i].U("next_vobu"), lastOfCell ? kNavNone : (SectorOf(n[i + 1]) - s) | kNavExists);
    // The video links mark a missing neighbour with a different value from the plain VOBU links.
    // Links stop at cell borders even when another VOBU follows.
    EXPECT_EQ(n[i].U("next_video"), lastOfCell ? 0xBFFFFFFF : (SectorOf(n[i + 1]) - s) | kNavExists);
    EXPECT_EQ(n[i].U("prev_vobu"), firstOfCell ? kNavNone : (s - SectorOf(n[i - 1])) | kNavExists);
    EXPECT_EQ(n[i].U("prev_video"), firstOfCell ? 0xBFFFFFFF : (s - SectorOf(n[i - 1])) | kNavExists);

    // Times tile the time line; the cell time counts from the cell's first VOBU.
    const int64_t start = int64_t(n[i].U("vobu_s_ptm")), stop = int64_t(n[i].U("vobu_e_ptm"));
    EXPECT_GT(stop, start);
    if (i + 1 < n.size()) {
      EXPECT_EQ(int64_t(n[i + 1].U("vobu_s_ptm")), stop) << "gap or overlap";
    }
    EXPECT_EQ(n[i].U("e_eltm"), n[i].U("c_eltm"));
    const int64_t elapsed = start - int64_t(n[cellFirst[i]].U("vobu_s_ptm"));
    // Elapsed ticks are rounded down to whole frames: 54000 / 3600 is 15 for PAL, and 54054 / 3003
    // is 18 for NTSC.
    EXPECT_EQ(TimeCodeFrames(n[i].U("c_eltm")), elapsed / timeCodeTicks);
    if (firstOfCell) {
      // The mask leaves out the two rate bits, which are set even at time zero for 30 frames per
      // second.
      EXPECT_EQ(n[i].U("c_eltm") & 0xFFFFFF3F, 0u);
    }
    EXPECT_EQ(n[i].U("vob_v_s_ptm"), n[0].U("vobu_s_ptm"));
    // The VOB's end, or "not known yet" in VOBUs written before it (those of earlier cells).
    if (lastOfCell && cellLast[i] + 1 == n.size()) {
      EXPECT_EQ(n[i].U("vob_v_e_ptm"), n.back().U("vobu_e_ptm"));
    } else if (n[i].U("vob_v_e_ptm") != 0xFFFFFFFFu) {
      EXPECT_EQ(n[i].U("vob_v_e_ptm"), n.back().U("vobu_e_ptm"));
    }

    // Reference pictures: the first three I or P pictures that begin in the VOBU end in the
    // packs named.
    std::vector<uint64_t> refEnds;
    for (size_t p = 0; p < layout.pictures.size() && refEnds.size() < 3; ++p) {
      const size_t first = layout.pictureFirstSector[p];
      if (first < s || first > end) continue;
      if (layout.pictures[p].type == 1 || layout.pictures[p].type == 2) refEnds.push_back(layout.pictures[p].lastSector - s);
    }
    for (size_t r = 0; r < 3; ++r) {
      EXPECT_EQ(n[i].U("ref" + std::to_string(r + 1)), r < refEnds.size() ? refEnds[r] : 0) << "reference " << r + 1;
    }

    // Search offsets: the VOBU holding the target time or the next one, inside the cell.
    for (int k = 0; k < 19; ++k) {
      SCOPED_TRACE("time step " + std::to_string(k));
      const uint64_t fwd = n[i].U("fwd" + std::to_string(k));
      const int holder = VobuAt(n, cellFirst[i], cellLast[i], start + Step(k));
      // A step can be shorter than the VOBU: with 54000 ticks, half a second (45000) stays inside
      // it. In the cell's last VOBU no later one exists, so the entry must be empty; elsewhere the
      // VOBU itself or the next is accepted.
      if (holder < 0 || (holder == int(i) && lastOfCell)) {
        EXPECT_EQ(fwd, kNavNone);
      } else {
        ASSERT_NE(fwd, kNavNone);
        EXPECT_TRUE(fwd & kNavExists);
        const uint64_t target = s + (fwd & kNavDistance);
        const bool holds = target == SectorOf(n[size_t(holder)]);
        const bool next = size_t(holder) + 1 <= cellLast[i] && target == SectorOf(n[size_t(holder) + 1]);
        EXPECT_TRUE(holds || next) << "forward " << (fwd & kNavDistance);
      }
      const uint64_t bwd = n[i].U("bwd" + std::to_string(k));
      const int back = VobuAt(n, cellFirst[i], cellLast[i], start - Step(k));
      // A target before the cell's first VOBU has no entry. Otherwise either the VOBU holding the
      // time or the one before it is accepted, as long as it is in the same cell.
      if (start - Step(k) < int64_t(n[cellFirst[i]].U("vobu_s_ptm"))) {
        EXPECT_EQ(bwd, kNavNone);
      } else {
        ASSERT_NE(bwd, kNavNone);
        const uint64_t target = s - (bwd & kNavDistance);
        const bool holds = back >= 0 && target == SectorOf(n[size_t(back)]);
        const bool before = back > int(cellFirst[i]) && target == SectorOf(n[size_t(back) - 1]);
        EXPECT_TRUE(holds || before) << "backward " << (bwd & kNavDistance);
      }
    }

    // Audio synchronisation offsets name a pack of that stream.
    for (uint16_t id : audioIds) {
      // The slot is the low three bits of the sub-stream for private stream 1 and of the stream id
      // otherwise: 0xBDA1 and 0xC100 both give 1.
      const int slot = (id >> 8) == 0xBD ? (id & 7) : ((id >> 8) & 7);
      const uint64_t a = n[i].U("a_sync" + std::to_string(slot));
      if (a == 0) continue;
      // Bit 15 means backwards: 0x8003 is three sectors before the NAV pack. Going back past
      // sector 0 wraps to a huge number, which the bound below rejects.
      const uint64_t at = (a & 0x8000) ? s - (a & 0x7FFF) : s + a;
      ASSERT_LT(at, layout.sectors.size());
      const TSectorInfo& pack = layout.sectors[at];
      EXPECT_EQ(pack.streamId, id >> 8) << "audio " << std::hex << id;
      if ((id >> 8) == 0xBD) {
        EXPECT_EQ(pack.subStream, id & 0xFF);
      }
    }
  }
}


}  // namespace qelps::test
