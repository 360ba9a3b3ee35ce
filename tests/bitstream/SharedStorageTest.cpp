// Several readers on one storage that drops blocks under them: every successful read gives
// the bytes of its position, reads of dropped data answer 1, and every block lock taken is
// given back.
#include <gtest/gtest.h>

#include <random>

#include "ReaderFixture.h"

namespace qelps::test {
namespace {

// Three readers take random steps on a shared storage, and each step is checked against the flat
// copy in data. The fixed seed makes a failing sequence repeat.
TEST(SharedStorage, ReadersSurviveRandomDiscards) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data(2048);
  // About a third of the bytes become 0, so zero pairs are common and the search in case 3 meets
  // near misses.
  for (auto& b : data) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
  for (size_t chunk : {1u, 7u, 16u, 100u}) {
    SCOPED_TRACE("blocks of " + std::to_string(chunk));
    RefPtr<CStreamStorage> s = ChunkedStorage(data, chunk);
    std::vector<RefPtr<CBitStreamFind>> readers;
    for (int i = 0; i < 3; ++i) readers.push_back(CBitStreamFind::Create(s.Get()));
    for (int step = 0; step < 3000; ++step) {
      CBitStreamFind& r = *readers[rng() % readers.size()];
      // Taken before the step, since a later release or restart can move them.
      const int64_t kept = s->GetStart();
      const int64_t size = s->GetSize();
      switch (rng() % 6) {
        case 0: {
          const int64_t to = static_cast<int64_t>(rng() % data.size());
          const int32_t result = r.SetPosition(0, to);
          EXPECT_EQ(result, to >= kept ? 0 : 1) << to;
          break;
        }
        case 1: {
          const int64_t at = r.GetBytePosition();
          uint32_t v = 0;
          const int32_t result = r.ReadUInt32(v);
          // All four bytes must lie between kept and size: with 2048 bytes, a read at 2044
          // succeeds, while one at 2045 answers 1 and leaves the position alone.
          if (at >= kept && at + 4 <= size) {
            ASSERT_EQ(result, 0) << at;
            ASSERT_EQ(v, (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                             (uint32_t{data[at + 2]} << 8) | data[at + 3]);
          } else {
            ASSERT_EQ(result, 1) << at;
            ASSERT_EQ(r.GetBytePosition(), at);
          }
          break;
        }
        case 2: {
          const int64_t at = r.GetBytePosition();
          // Runs from -40 to 23, leaning backward so that moves often reach below the kept data.
          // Landing exactly on size is refused too.
          const int64_t delta = static_cast<int64_t>(rng() % 64) - 40;
          const int32_t result = r.MoveBytes(delta);
          if (at + delta >= kept && at + delta < size) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(r.GetBytePosition(), at + delta);
          } else {
            EXPECT_NE(result, 0);
          }
          break;
        }
        case 3: {
          uint32_t code = 0;
          const int64_t at = r.GetBytePosition();
          if (r.FindStartCode(&code, true) == 0) {
            const int64_t p = r.GetBytePosition();
            // A hit leaves the reader after the identifier, so the four-byte code begins at p - 4.
            ASSERT_GE(p - 4, at);
            ASSERT_EQ(data[p - 4], 0);
            ASSERT_EQ(data[p - 3], 0);
            ASSERT_EQ(data[p - 2], 1);
            ASSERT_EQ(code, data[p - 1]);
          }
          break;
        }
        case 4:
          ASSERT_EQ(r.ReleaseConsumed(), 0);
          break;
        case 5:
          if (rng() % 50 == 0) {
            // Start over: everything dropped, data appended again.
            s->DiscardBefore(size);
            EXPECT_EQ(s->GetBlockCount(), 0);
            s = ChunkedStorage(data, chunk);
            // All readers must switch before the next step, which takes its limits from the new
            // storage.
            for (auto& reader : readers) ASSERT_EQ(reader->Attach(s.Get()), 0);
          }
          break;
      }
    }
    // The readers go first, because locks they still held would show up in the counts below.
    readers.clear();
    s->DiscardBefore(-1);  // gives back the storage's own cached locks
    for (int32_t i = 0; i < s->GetBlockCount(); ++i) {
      ASSERT_EQ(s->GetBlock(i)->GetLockCount(), 0) << "block " << i;
    }
  }
}

}  // namespace
}  // namespace qelps::test
