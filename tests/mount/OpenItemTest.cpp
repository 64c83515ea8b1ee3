// Reads of the mount's files, in process, with bounds small enough that the
// test items stream, leave checkpoints and push each other out of the cache:
// every read gives the item's bytes, wherever it lies and in whatever order
// the reads come; a read behind the window goes on from a checkpoint, not
// from the item's start; damage, a missing or wrong password and an unknown
// method each give their errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/LibrarySupport.h"
#include "mount/MountedArchive.h"
#include "mount/OpenItem.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace libtest;

namespace {

// Room for every checkpoint of the test items (about 700 KB each at the
// 64 KB dictionary), unless a test asks for less.
MountLimits SmallLimits(std::size_t cacheBytes = std::size_t{16} << 20) {
  MountLimits limits;
  limits.CacheBytes = cacheBytes;
  limits.Decoders = 2;
  limits.WholeItemBytes = 64 << 10;
  limits.WindowBytes = 16 << 10;
  limits.MinCheckpointSpacing = 64 << 10;
  return limits;
}

// The bytes of `size` at `offset`, or "errno N".
std::string ReadAt(OpenItem& file, std::uint64_t offset, std::size_t size) {
  std::string out(size, '\0');
  const long got = file.Read(offset, std::span(reinterpret_cast<std::uint8_t*>(out.data()), size));
  if (got < 0) return "errno " + std::to_string(-got);
  out.resize(static_cast<std::size_t>(got));
  return out;
}

std::string Errno(int e) { return "errno " + std::to_string(e); }

class OpenItemTest : public ::testing::Test {
 protected:
  // Items by name: their bytes, and which of them are damaged afterwards.
  const std::vector<MemoryItem> Items = {
      {"small.txt", TextSample(50000, 1), 2, 64},      {"large.txt", TextSample(600000, 2), 2, 64},
      {"stored.bin", NoiseSample(300000, 3), 0, 1024}, {"m1.txt", TextSample(200000, 4), 1, 1024},
      {"m3.txt", TextSample(300000, 5), 3, 16},        {"tiny.txt", "abc", 0, 1024},
      {"bad-small.txt", TextSample(30000, 6), 2, 64},  {"bad-large.txt", TextSample(400000, 7), 2, 64},
      {"odd.txt", TextSample(1000, 8), 0, 1024}};
  enum Index : std::uint32_t { kSmall, kLarge, kStored, kM1, kM3, kTiny, kBadSmall, kBadLarge, kOdd };

  void SetUp() override {
    const fs::path path = Dir.Path() / "arc.ZOQ";
    WriteItems(path, Items);
    std::string image = ReadFileBytes(path);
    const std::vector<std::size_t> offsets = ItemOffsets(image);
    for (const Index bad : {kBadSmall, kBadLarge})
      ForgeField(image, offsets[bad], kFieldFileCrc, GetLe(image, offsets[bad] + kFieldFileCrc, 4) ^ 1, 4);
    ForgeField(image, offsets[kOdd], kFieldMethod, 7, 1);
    WriteFileBytes(path, image);
    MountFailure failure;
    Archive = MountedArchive::Open(path.string(), "", Limits(), failure);
    ASSERT_TRUE(Archive) << failure.Message;
  }
  virtual MountLimits Limits() const { return SmallLimits(); }

  const std::string& Bytes(Index item) const { return Items[item].Bytes; }

  TempDir Dir;
  std::unique_ptr<MountedArchive> Archive;
};

TEST_F(OpenItemTest, EveryMethodReadsWhole) {
  for (const Index item : {kSmall, kLarge, kStored, kM1, kM3, kTiny}) {
    SCOPED_TRACE(Items[item].Name);
    OpenItem file(*Archive, item);
    std::string all;
    for (std::uint64_t at = 0;; at += 4096) {
      const std::string piece = ReadAt(file, at, 4096);
      all += piece;
      if (piece.size() < 4096) break;
    }
    EXPECT_TRUE(all == Bytes(item)) << "read " << all.size() << " bytes of " << Bytes(item).size();
    EXPECT_EQ(ReadAt(file, Bytes(item).size(), 10), "") << "at the end";
    EXPECT_EQ(ReadAt(file, Bytes(item).size() + 5000, 10), "") << "past the end";
  }
}

// Reads at offsets in any order, as a program that seeks (or the kernel's
// read-ahead) sends them, each compared with the item's bytes.
TEST_F(OpenItemTest, ReadsInAnyOrderGiveTheItemsBytes) {
  for (const Index item : {kSmall, kLarge, kM3}) {
    SCOPED_TRACE(Items[item].Name);
    OpenItem file(*Archive, item);
    const std::string& bytes = Bytes(item);
    std::mt19937 rng(item);
    for (int i = 0; i < 60; ++i) {
      const std::uint64_t at = rng() % bytes.size();
      const std::size_t size = 1 + rng() % 20000;
      ASSERT_TRUE(ReadAt(file, at, size) == bytes.substr(at, size)) << "at " << at << ", " << size << " bytes";
    }
  }
}

TEST_F(OpenItemTest, AReadBehindTheReaderGoesOnFromACheckpoint) {
  const std::string& bytes = Bytes(kLarge);
  OpenItem file(*Archive, kLarge);
  ASSERT_EQ(ReadAt(file, bytes.size() - 100, 100), bytes.substr(bytes.size() - 100));
  EXPECT_EQ(file.DecodedBytes(), bytes.size()) << "the first read at the end decodes the whole item";
  // The spacing of 600000 bytes is 64 KB: the nearest checkpoint before
  // 500000 is at 458752.
  std::uint64_t before = file.DecodedBytes();
  EXPECT_EQ(ReadAt(file, 500000, 1000), bytes.substr(500000, 1000));
  EXPECT_EQ(file.DecodedBytes() - before, 500000 - 458752 + 1000u);
  // Just behind the reader: the window still holds it, nothing is decoded.
  before = file.DecodedBytes();
  EXPECT_EQ(ReadAt(file, 495000, 6000), bytes.substr(495000, 6000));
  EXPECT_EQ(file.DecodedBytes(), before);
  // Far ahead of the reader, past a checkpoint: from there, not from here.
  before = file.DecodedBytes();
  EXPECT_EQ(ReadAt(file, 590000, 10), bytes.substr(590000, 10));
  EXPECT_EQ(file.DecodedBytes() - before, 590000 - 589824 + 10u);
  // A second file of the item finds the checkpoints the first one left.
  OpenItem other(*Archive, kLarge);
  EXPECT_EQ(ReadAt(other, 200000, 10), bytes.substr(200000, 10));
  EXPECT_EQ(other.DecodedBytes(), 200000 - 196608 + 10u);
}

TEST_F(OpenItemTest, ASmallItemIsDecodedOnceForEveryFileOfIt) {
  OpenItem first(*Archive, kSmall);
  OpenItem second(*Archive, kSmall);
  EXPECT_EQ(ReadAt(first, 100, 10), Bytes(kSmall).substr(100, 10));
  EXPECT_EQ(ReadAt(second, 40000, 10), Bytes(kSmall).substr(40000, 10));
  CacheBudget::Lock lock = Archive->Budget().Hold();
  EXPECT_EQ(Archive->CacheOf(lock, kSmall).WholeDecodes, 1u);
}

TEST_F(OpenItemTest, DamageAndUnknownMethodsGiveTheirErrno) {
  OpenItem small(*Archive, kBadSmall);
  EXPECT_EQ(ReadAt(small, 0, 10), Errno(EIO)) << "checked before the first byte";
  EXPECT_EQ(ReadAt(small, 20000, 10), Errno(EIO));
  OpenItem again(*Archive, kBadSmall);
  EXPECT_EQ(ReadAt(again, 0, 10), Errno(EIO));
  {
    CacheBudget::Lock lock = Archive->Budget().Hold();
    EXPECT_EQ(Archive->CacheOf(lock, kBadSmall).WholeDecodes, 1u) << "the verdict is kept";
  }

  const std::string& bytes = Bytes(kBadLarge);
  OpenItem large(*Archive, kBadLarge);
  EXPECT_EQ(ReadAt(large, 1000, 100), bytes.substr(1000, 100)) << "a large item's early bytes are served";
  EXPECT_EQ(ReadAt(large, bytes.size() - 10, 10), Errno(EIO)) << "the read that reaches its end fails";
  EXPECT_EQ(ReadAt(large, bytes.size() - 10, 10), Errno(EIO)) << "and so does every later one";
  EXPECT_EQ(ReadAt(large, 2000, 10), bytes.substr(2000, 10)) << "the file still reads where it can";

  OpenItem odd(*Archive, kOdd);
  EXPECT_EQ(ReadAt(odd, 0, 10), Errno(EOPNOTSUPP));
}

// More small items than the cache holds: the ones pushed out give their
// memory back (not only their bytes' count), and come back when read again.
TEST(OpenItemCache, ItemsPushedOutFreeTheirMemory) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.ZOQ";
  std::vector<MemoryItem> items;
  for (unsigned i = 0; i < 10; ++i) items.push_back({std::to_string(i), TextSample(60000, 20 + i), 2, 64});
  WriteItems(path, items);
  MountFailure failure;
  const auto archive = MountedArchive::Open(path.string(), "", SmallLimits(256 << 10), failure);
  ASSERT_TRUE(archive) << failure.Message;
  for (std::uint32_t i = 0; i < 10; ++i) {
    OpenItem file(*archive, i);
    EXPECT_EQ(ReadAt(file, 59990, 10), items[i].Bytes.substr(59990));
  }
  CacheBudget::Lock lock = archive->Budget().Hold();
  std::size_t held = 0;
  for (std::uint32_t i = 0; i < 10; ++i) held += archive->CacheOf(lock, i).Data.Bytes.capacity();
  EXPECT_LE(held, std::size_t{256} << 10);
  EXPECT_EQ(archive->CacheOf(lock, 0).Data.Bytes.capacity(), 0u) << "the oldest went first";
  EXPECT_EQ(archive->Budget().Used(lock).Bytes, held);
  lock.unlock();
  OpenItem again(*archive, 0);
  EXPECT_EQ(ReadAt(again, 0, 10), items[0].Bytes.substr(0, 10));
}

TEST(OpenItemPassword, OnlyGarbledItemsTakeThePassword) {
  TempDir dir;
  const fs::path garbled = dir.Path() / "garbled.ZOQ";
  const fs::path plain = dir.Path() / "plain.ZOQ";
  const std::string small = TextSample(20000, 9);
  const std::string large = TextSample(300000, 10);
  WriteItems(garbled, {{"s", small, 2, 64}, {"l", large, 3, 64}}, "right");
  WriteItems(plain, {{"p", small, 2, 64}});
  // One archive of both: a garbled item after a plain one.
  std::string joined = ReadFileBytes(plain);
  joined += ReadFileBytes(garbled).substr(8);
  const fs::path both = dir.Path() / "both.ZOQ";
  WriteFileBytes(both, joined);
  for (const char* password : {"", "wrong", "right"}) {
    SCOPED_TRACE(std::string("password '") + password + "'");
    MountFailure failure;
    const auto archive = MountedArchive::Open(both.string(), password, SmallLimits(), failure);
    ASSERT_TRUE(archive) << failure.Message;
    EXPECT_TRUE(archive->MayRead(0));
    OpenItem p(*archive, 0);
    EXPECT_EQ(ReadAt(p, 0, 100), small.substr(0, 100)) << "the plain item is never un-garbled";
    EXPECT_EQ(archive->MayRead(1), *password != '\0');
    EXPECT_EQ(archive->MayRead(2), *password != '\0');
    if (*password == '\0') continue;
    OpenItem s(*archive, 1);
    OpenItem l(*archive, 2);
    const bool right = std::string(password) == "right";
    EXPECT_EQ(ReadAt(s, 10, 10), right ? small.substr(10, 10) : Errno(EIO));
    EXPECT_EQ(ReadAt(l, large.size() - 10, 10), right ? large.substr(large.size() - 10) : Errno(EIO));
  }
}

// Threads reading files of every kind at once, each file by one thread and
// some items by several files, in a cache that holds a few checkpoints and
// small items at a time and with fewer decoders than files: every read
// gives the item's bytes, and the budget never holds more than its bounds.
// ThreadSanitizer runs this.
class ParallelOpenItems : public OpenItemTest {
 protected:
  MountLimits Limits() const override { return SmallLimits(std::size_t{2} << 20); }
};

TEST_F(ParallelOpenItems, ReadsStayWithinTheBounds) {
  constexpr int kThreads = 6;
  const std::vector<Index> items = {kSmall, kLarge, kStored, kM1, kM3, kLarge};
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Index item = items[static_cast<std::size_t>(t)];
      const std::string& bytes = Bytes(item);
      OpenItem file(*Archive, item);
      std::mt19937 rng(100 + t);
      for (int i = 0; i < 40; ++i) {
        const std::uint64_t at = i % 4 == 3 ? bytes.size() - 500 : rng() % bytes.size();
        const std::size_t size = 1 + rng() % 32768;
        if (ReadAt(file, at, size) != bytes.substr(at, size)) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
  CacheBudget::Lock lock = Archive->Budget().Hold();
  const CacheBudget::Usage used = Archive->Budget().Used(lock);
  EXPECT_LE(used.PeakDecoders, Limits().Decoders);
  EXPECT_LE(used.PeakBytes, Limits().CacheBytes);
  EXPECT_EQ(used.Decoders, 0u) << "every file closed gave its decoder back";
}

}  // namespace
