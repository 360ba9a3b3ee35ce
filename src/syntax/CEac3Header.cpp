/*
 * Reads the opening fields of a frame that shares the AC-3 sync word and accepts it only for a
 * bsid from 11 to 16.
 */
#include "syntax/CEac3Header.h"

#include "syntax/CAc3Info.h"
#include "syntax/CSpanBits.h"

namespace qelps {

namespace {
constexpr int kSampleRates[3] = {48000, 44100, 32000};
constexpr uint32_t kFscodReduced = 3;
}  // namespace

bool CEac3Header::Read(const uint8_t* p, size_t n, TEac3Header& out) {
  if (p == nullptr || n < kHeaderBytes) return false;
  CSpanBitReader r(p, n);
  if (r.Read(16) != CAc3Info::kSyncWord) return false;
  TEac3Header h;
  h.strmtyp = r.Read(2);
  h.substreamid = r.Read(3);
  h.frmsiz = r.Read(11);
  h.fscod = r.Read(2);
  r.Skip(2);  // fscod2 or numblkscod
  r.Skip(3);  // acmod
  r.Skip(1);  // lfeon
  // The fields before it take exactly 40 bits, so the skips are needed to reach it.
  h.bsid = r.Read(5);
  if (h.bsid < kFirstBsid || h.bsid > kLastBsid) return false;
  out = h;
  return true;
}

int CEac3Header::SampleRate(const TEac3Header& h) {
  // Code 3 lies outside the three-entry table.
  return h.fscod == kFscodReduced ? 0 : kSampleRates[h.fscod];
}

}  // namespace qelps
