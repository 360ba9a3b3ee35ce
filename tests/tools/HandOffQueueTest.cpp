// The queue between the tool's threads: every item arrives once and in order whichever side
// is faster, a full producer and an idle consumer are both woken (no lost wakeup: a fault here
// hangs the test, which ctest's time limit turns into a failure), and Stop frees both sides.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../../tools/qelps/HandOffQueue.h"

namespace qelps::test {
namespace {

using tool::HandOffQueue;

struct PaceCase {
  const char* name;
  size_t bound;      // bytes
  size_t itemBytes;  // as counted against the bound
  int producerPauseEvery, consumerPauseEvery;  // items between 1 ms pauses (0: never)
};

TEST(HandOffQueue, EveryItemArrivesOnceInOrderWhicheverSideIsFaster) {
  const PaceCase cases[] = {
      {"slow consumer, tight bound", 10, 3, 0, 50},
      {"slow producer", 1000, 1, 50, 0},
      {"items larger than the bound", 4, 9, 0, 0},
      {"zero-byte items", 8, 0, 0, 0},
      {"both at full speed", 64, 1, 0, 0},
  };
  constexpr int kItems = 20000;
  for (const PaceCase& c : cases) {
    HandOffQueue<int> queue(c.bound);
    bool refused = false;
    std::thread producer([&] {
      for (int i = 0; i < kItems && !refused; ++i) {
        if (c.producerPauseEvery && i % c.producerPauseEvery == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        refused = !queue.Push(i, c.itemBytes);
      }
      queue.Close();
    });
    std::vector<int> got;
    int item = -1;
    while (queue.Pop(item)) {
      got.push_back(item);
      if (c.consumerPauseEvery && got.size() % c.consumerPauseEvery == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    producer.join();
    EXPECT_FALSE(refused) << c.name;
    ASSERT_EQ(got.size(), static_cast<size_t>(kItems)) << c.name;
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i) << c.name;
  }
}

TEST(HandOffQueue, StopFreesAProducerWaitingForRoomAndAConsumerWaitingForItems) {
  {
    HandOffQueue<int> queue(2);
    ASSERT_TRUE(queue.Push(1, 2));  // full
    bool pushed = true;
    std::thread producer([&] { pushed = queue.Push(2, 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Stop();
    producer.join();
    EXPECT_FALSE(pushed);
    int item = 0;
    EXPECT_FALSE(queue.Pop(item));  // what was queued is dropped
  }
  {
    HandOffQueue<int> queue(2);
    bool popped = true;
    std::thread consumer([&] {
      int item = 0;
      popped = queue.Pop(item);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Stop();
    consumer.join();
    EXPECT_FALSE(popped);
    EXPECT_FALSE(queue.Push(3, 1));
  }
}

TEST(HandOffQueue, CloseHandsOutWhatIsQueuedThenEnds) {
  HandOffQueue<int> queue(100);
  ASSERT_TRUE(queue.Push(7, 1));
  ASSERT_TRUE(queue.Push(8, 1));
  queue.Close();
  int item = 0;
  ASSERT_TRUE(queue.Pop(item));
  EXPECT_EQ(item, 7);
  ASSERT_TRUE(queue.Pop(item));
  EXPECT_EQ(item, 8);
  EXPECT_FALSE(queue.Pop(item));
}

}  // namespace
}  // namespace qelps::test
