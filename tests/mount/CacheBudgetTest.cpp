// The mount's two bounds: idle entries give way, the least recently used
// first; entries in use never do; a read that cannot have its bytes or its
// decoder now waits until a read in use lets go. The waits are observed
// through the budget's count of waiting reads, never by timing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mount/CacheBudget.h"

namespace {

struct Counted : CacheBudget::Entry {
  explicit Counted(std::string name, std::vector<std::string>& dropped) : Name(std::move(name)), Dropped(dropped) {}
  void Drop() override { Dropped.push_back(Name); }
  std::string Name;
  std::vector<std::string>& Dropped;
};

// Pins, reserves and unpins: an idle entry of `bytes`.
void Fill(CacheBudget& budget, CacheBudget::Lock& lock, Counted& entry, std::size_t bytes) {
  budget.Pin(lock, entry);
  budget.Reserve(lock, entry, bytes);
  budget.Unpin(lock, entry);
}

// Waits (without a time limit of its own) until `count` reads wait.
void AwaitWaiting(CacheBudget& budget, unsigned count) {
  for (;;) {
    CacheBudget::Lock lock = budget.Hold();
    if (budget.Used(lock).Waiting == count) return;
    lock.unlock();
    std::this_thread::yield();
  }
}

TEST(CacheBudget, IdleEntriesGiveWayOldestFirstAndPinnedOnesNever) {
  std::vector<std::string> dropped;
  CacheBudget budget(100, 4);
  Counted a("a", dropped), b("b", dropped), c("c", dropped), d("d", dropped);
  CacheBudget::Lock lock = budget.Hold();
  Fill(budget, lock, a, 40);
  Fill(budget, lock, b, 40);
  budget.Pin(lock, a);  // in use again: b is now the oldest idle one
  budget.Unpin(lock, a);
  budget.Pin(lock, c);
  budget.Reserve(lock, c, 30);
  EXPECT_EQ(dropped, std::vector<std::string>{"b"});
  budget.Pin(lock, a);
  // d cannot have 50 without a, which is in use: no wait, nothing dropped.
  budget.Pin(lock, d);
  EXPECT_FALSE(budget.TryReserve(lock, d, 50));
  EXPECT_EQ(dropped, std::vector<std::string>{"b"});
  EXPECT_TRUE(budget.TryReserve(lock, d, 30));
  EXPECT_EQ(budget.Used(lock).Bytes, 100u);
  EXPECT_EQ(budget.Used(lock).PeakBytes, 100u);
  budget.Unpin(lock, a);
  budget.Unpin(lock, c);
  budget.Unpin(lock, d);
  budget.Forget(lock, a);
  EXPECT_EQ(budget.Used(lock).Bytes, 60u) << "a's owner gave its bytes back";
  EXPECT_EQ(dropped, std::vector<std::string>{"b"}) << "without dropping it";
}

TEST(CacheBudget, ARequestLargerThanTheCacheIsGrantedWhenNothingElseIsHeld) {
  std::vector<std::string> dropped;
  CacheBudget budget(10, 1);
  Counted a("a", dropped), big("big", dropped);
  CacheBudget::Lock lock = budget.Hold();
  Fill(budget, lock, a, 5);
  budget.Pin(lock, big);
  budget.Reserve(lock, big, 50);
  EXPECT_EQ(dropped, std::vector<std::string>{"a"});
  EXPECT_EQ(budget.Used(lock).Bytes, 50u);
}

TEST(CacheBudget, IdleDecodersAreTakenBackOldestFirst) {
  std::vector<std::string> dropped;
  CacheBudget budget(0, 2);
  Counted x("x", dropped), y("y", dropped);
  CacheBudget::Lock lock = budget.Hold();
  for (Counted* entry : {&x, &y}) {
    budget.Pin(lock, *entry);
    budget.AcquireDecoder(lock, *entry);
    budget.Unpin(lock, *entry);
  }
  budget.AcquireDecoder(lock);
  EXPECT_EQ(dropped, std::vector<std::string>{"x"});
  EXPECT_EQ(budget.Used(lock).Decoders, 2u);
  budget.ReleaseDecoder(lock);
  budget.Forget(lock, y);
  EXPECT_EQ(budget.Used(lock).Decoders, 0u);
  EXPECT_EQ(budget.Used(lock).PeakDecoders, 2u);
}

TEST(ParallelCacheBudget, AReadWaitsForBytesUntilAnEntryInUseIsLetGo) {
  std::vector<std::string> dropped;
  CacheBudget budget(100, 1);
  Counted held("held", dropped), wanted("wanted", dropped);
  {
    CacheBudget::Lock lock = budget.Hold();
    budget.Pin(lock, held);
    budget.Reserve(lock, held, 80);
  }
  std::thread reader([&] {
    CacheBudget::Lock lock = budget.Hold();
    budget.Pin(lock, wanted);
    budget.Reserve(lock, wanted, 50);
    budget.Unpin(lock, wanted);
  });
  AwaitWaiting(budget, 1);
  {
    CacheBudget::Lock lock = budget.Hold();
    EXPECT_TRUE(dropped.empty()) << "an entry in use was dropped";
    budget.Unpin(lock, held);
  }
  reader.join();
  CacheBudget::Lock lock = budget.Hold();
  EXPECT_EQ(dropped, std::vector<std::string>{"held"});
  EXPECT_EQ(budget.Used(lock).Bytes, 50u);
  EXPECT_EQ(budget.Used(lock).PeakBytes, 80u);
}

TEST(ParallelCacheBudget, AReadWaitsForADecoderUntilOneInUseIsLetGo) {
  std::vector<std::string> dropped;
  CacheBudget budget(0, 1);
  Counted busy("busy", dropped);
  {
    CacheBudget::Lock lock = budget.Hold();
    budget.Pin(lock, busy);
    budget.AcquireDecoder(lock, busy);
  }
  std::thread reader([&] {
    CacheBudget::Lock lock = budget.Hold();
    budget.AcquireDecoder(lock);
    budget.ReleaseDecoder(lock);
  });
  AwaitWaiting(budget, 1);
  {
    CacheBudget::Lock lock = budget.Hold();
    budget.Unpin(lock, busy);  // idle now: the waiting read takes its decoder
  }
  reader.join();
  CacheBudget::Lock lock = budget.Hold();
  EXPECT_EQ(dropped, std::vector<std::string>{"busy"});
  EXPECT_EQ(budget.Used(lock).PeakDecoders, 1u);
}

}  // namespace
