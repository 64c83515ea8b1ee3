// The pull reader through the shared library: an item read in the caller's
// chunks gives its bytes whatever the chunk, the end of a damaged item is
// never handed out as good, seeks go forward and back, and readers of one
// archive run side by side, from one thread in turns and from several at
// once.
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/LibrarySupport.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "zoq.h"

namespace fs = std::filesystem;
using namespace libtest;

namespace {

struct Reader {
  Reader(zoq_archive* archive, std::size_t index, const char* password = nullptr) {
    Status = zoq_reader_open(archive, index, password, &Handle);
  }
  ~Reader() { zoq_reader_close(Handle); }
  int Status = -1;
  zoq_reader* Handle = nullptr;
};

// Reads to the end (or the first failure) in chunks of `chunk` bytes: the
// bytes the reads gave, and the status that ended it.
std::string ReadAll(zoq_reader* reader, std::size_t chunk, int& status) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    std::size_t got = 99;
    status = zoq_reader_read(reader, buffer.data(), chunk, &got);
    if (status != ZOQ_OK) {
      EXPECT_EQ(got, 0u) << "a failed read gives no bytes";
      return out;
    }
    out.append(buffer, 0, got);
    if (got < chunk) return out;
  }
}

zoq_archive* OpenPath(const fs::path& path) {
  zoq_archive* a = nullptr;
  EXPECT_EQ(zoq_open(path.c_str(), &a), ZOQ_OK);
  return a;
}

}  // namespace

// ------------------------------------------------ whole items, any chunk size

struct PullCase {
  const char* What;
  MemoryItem Item;
  std::size_t Chunk;
  const char* Password;
};

class PullRead : public ::testing::TestWithParam<PullCase> {};

TEST_P(PullRead, GivesTheItemsBytesByPathAndThroughCallbacks) {
  const PullCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  // A neighbour on each side: the reader stays inside its own item.
  WriteItems(path, {{"before.txt", TextSample(3000, 90), 2, 64}, c.Item, {"after.txt", TextSample(2000, 91), 1, 1024}},
             c.Password);
  MemoryArchive memory{ReadFileBytes(path)};
  zoq_archive* byPath = OpenPath(path);
  zoq_archive* byCallbacks = memory.Open();
  for (zoq_archive* archive : {byPath, byCallbacks}) {
    Reader reader(archive, 1, c.Password);
    ASSERT_EQ(reader.Status, ZOQ_OK) << zoq_archive_error(archive);
    int status = -1;
    EXPECT_EQ(ReadAll(reader.Handle, c.Chunk, status), c.Item.Bytes);
    EXPECT_EQ(status, ZOQ_OK) << zoq_reader_error(reader.Handle);
    EXPECT_EQ(zoq_reader_tell(reader.Handle), c.Item.Bytes.size());
    // At the end every read gives nothing, and no error.
    char byte = 0;
    std::size_t got = 99;
    EXPECT_EQ(zoq_reader_read(reader.Handle, &byte, 1, &got), ZOQ_OK);
    EXPECT_EQ(got, 0u);
  }
  zoq_close(byPath);
  zoq_close(byCallbacks);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PullRead,
    ::testing::Values(PullCase{"empty", {"e", "", 2, 1024}, 4096, nullptr},
                      PullCase{"one byte", {"b", "x", 2, 1024}, 1, nullptr},
                      // Three store blocks: 61440, 61440 and 1 byte.
                      PullCase{"stored blocks", {"s", NoiseSample(61440 * 2 + 1, 1), 0, 1024}, 61440, nullptr},
                      PullCase{"stored, byte by byte", {"s", NoiseSample(70000, 2), 0, 1024}, 1, nullptr},
                      PullCase{"method 1", {"m1", TextSample(40000, 3), 1, 1024}, 7, nullptr},
                      // Several flushes of the 64 KB window, read in pieces that straddle them.
                      PullCase{"method 2, window flushes", {"m2", TextSample(400000, 4), 2, 64}, 4099, nullptr},
                      PullCase{"method 2, 1 MB dictionary", {"big", TextSample(1300000, 5), 2, 1024}, 1 << 20, nullptr},
                      PullCase{"method 3", {"m3", TextSample(200000, 6), 3, 16}, 65536, nullptr},
                      PullCase{"garbled", {"g", TextSample(90000, 7), 2, 64}, 1000, "secret"}),
    [](const auto& info) {
      std::string name = info.param.What;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// ------------------------------------------------ damage: the end is never handed out as good

enum class Damage { ForgedCrc, PackedByte, WrongPassword };

struct PullDamageCase {
  const char* What;
  MemoryItem Item;
  Damage Kind;
  std::size_t Chunk;
};

class PullDamage : public ::testing::TestWithParam<PullDamageCase> {};

TEST_P(PullDamage, TheReadThatReachesTheEndFailsAndSoDoesEveryLaterOne) {
  const PullDamageCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {c.Item}, c.Kind == Damage::WrongPassword ? "right" : nullptr);
  std::string image = ReadFileBytes(path);
  const std::size_t item = ItemOffsets(image).at(0);
  if (c.Kind == Damage::ForgedCrc) {
    ForgeField(image, item, kFieldFileCrc, GetLe(image, item + kFieldFileCrc, 4) ^ 1, 4);
  } else if (c.Kind == Damage::PackedByte) {
    const std::size_t data = item + 56 + c.Item.Name.size();
    image[data + GetLe(image, item + kFieldPackedSize, 4) * 3 / 4] ^= 0x10;
  }
  WriteFileBytes(path, image);
  zoq_archive* archive = OpenPath(path);
  Reader reader(archive, 0, c.Kind == Damage::WrongPassword ? "wrong" : nullptr);
  ASSERT_EQ(reader.Status, ZOQ_OK);
  int status = -1;
  const std::string delivered = ReadAll(reader.Handle, c.Chunk, status);
  EXPECT_EQ(status, ZOQ_ECRC);
  EXPECT_LT(delivered.size(), c.Item.Bytes.size()) << "the item's last bytes were handed out";
  if (c.Kind == Damage::ForgedCrc) {
    EXPECT_EQ(delivered, c.Item.Bytes.substr(0, delivered.size()));
  }
  EXPECT_NE(std::string(zoq_reader_error(reader.Handle)), "");
  char byte = 0;
  std::size_t got = 99;
  EXPECT_EQ(zoq_reader_read(reader.Handle, &byte, 1, &got), ZOQ_ECRC);
  EXPECT_EQ(got, 0u);
  // The same verdict as a test of the item, and as a seek to its end.
  EXPECT_EQ(zoq_test(archive, 0, c.Kind == Damage::WrongPassword ? "wrong" : nullptr), ZOQ_ECRC);
  EXPECT_EQ(zoq_reader_seek(reader.Handle, c.Item.Bytes.size()), ZOQ_ECRC);
  zoq_close(archive);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PullDamage,
    ::testing::Values(
        // Everything decodes; only the CRC says the item is bad.
        PullDamageCase{"forged CRC, stored", {"s", NoiseSample(150000, 8), 0, 1024}, Damage::ForgedCrc, 1000},
        PullDamageCase{"forged CRC, method 2", {"t", TextSample(400000, 9), 2, 64}, Damage::ForgedCrc, 1},
        PullDamageCase{"forged CRC, small item", {"t", TextSample(5000, 10), 2, 1024}, Damage::ForgedCrc, 100},
        PullDamageCase{"a packed byte, method 2", {"t", TextSample(300000, 11), 2, 64}, Damage::PackedByte, 65536},
        PullDamageCase{"a packed byte, method 1", {"t", TextSample(50000, 12), 1, 1024}, Damage::PackedByte, 512},
        PullDamageCase{"wrong password", {"t", TextSample(80000, 13), 3, 64}, Damage::WrongPassword, 4096}),
    [](const auto& info) {
      std::string name = info.param.What;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

struct ForgedOpen {
  const char* What;
  std::size_t Field;
  int Size;
  std::uint32_t Value;
  int Status;
};

class PullOpen : public ::testing::TestWithParam<ForgedOpen> {};

TEST_P(PullOpen, RefusesAnItemItCannotDecode) {
  const ForgedOpen& f = GetParam();
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {{"t", TextSample(5000, 14), 2, 1024}});
  std::string image = ReadFileBytes(path);
  ForgeField(image, 8, f.Field, f.Value, f.Size);
  WriteFileBytes(path, image);
  zoq_archive* archive = OpenPath(path);
  Reader reader(archive, 0);
  EXPECT_EQ(reader.Status, f.Status) << f.What;
  EXPECT_EQ(reader.Handle, nullptr);
  EXPECT_EQ(zoq_test(archive, 0, nullptr), f.Status) << "as a test of the item says";
  zoq_close(archive);
}

INSTANTIATE_TEST_SUITE_P(Headers, PullOpen,
                         ::testing::Values(ForgedOpen{"method 7", kFieldMethod, 1, 7, ZOQ_EUNSUPPORTED},
                                           ForgedOpen{"format version 2", 11, 2, 2, ZOQ_EUNSUPPORTED},
                                           ForgedOpen{"dictionary 32 KB", kFieldDictKb, 2, 32, ZOQ_EARG}));

TEST(PullOpen, RefusesAnIndexPastTheLastItem) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {{"t", "abc", 0, 1024}});
  zoq_archive* archive = OpenPath(path);
  zoq_reader* reader = reinterpret_cast<zoq_reader*>(&dir);
  EXPECT_EQ(zoq_reader_open(archive, 1, nullptr, &reader), ZOQ_EARG);
  EXPECT_EQ(reader, nullptr);
  zoq_close(archive);
}

// ------------------------------------------------ seeks

TEST(PullSeek, GoesForwardAndBackAndToTheEnd) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::string bytes = TextSample(500000, 15);
  WriteItems(path, {{"t", bytes, 2, 64}});
  zoq_archive* archive = OpenPath(path);
  Reader reader(archive, 0);
  ASSERT_EQ(reader.Status, ZOQ_OK);
  const auto readAt = [&](std::uint64_t offset, std::size_t size) {
    EXPECT_EQ(zoq_reader_seek(reader.Handle, offset), ZOQ_OK);
    EXPECT_EQ(zoq_reader_tell(reader.Handle), offset);
    std::string out(size, '\0');
    std::size_t got = 0;
    EXPECT_EQ(zoq_reader_read(reader.Handle, out.data(), size, &got), ZOQ_OK);
    out.resize(got);
    return out;
  };
  EXPECT_EQ(readAt(300000, 100), bytes.substr(300000, 100));
  EXPECT_EQ(readAt(300100, 50), bytes.substr(300100, 50)) << "a seek to where it stands";
  EXPECT_EQ(readAt(10, 1000), bytes.substr(10, 1000)) << "back: decoded again from the start";
  EXPECT_EQ(readAt(bytes.size() - 3, 10), bytes.substr(bytes.size() - 3));
  EXPECT_EQ(readAt(bytes.size(), 10), "");
  EXPECT_EQ(readAt(0, 5), bytes.substr(0, 5));
  EXPECT_EQ(zoq_reader_seek(reader.Handle, bytes.size() + 1), ZOQ_EARG);
  EXPECT_EQ(zoq_reader_tell(reader.Handle), 5u) << "a refused seek leaves the position";
  zoq_close(archive);
}

// ------------------------------------------------ copies: checkpoints to come back to

struct DupCase {
  const char* What;
  MemoryItem Item;
  const char* Password;
};

class PullDup : public ::testing::TestWithParam<DupCase> {};

// At each point a copy is made; the copy reads the rest first and is closed,
// then the original reads on: both give the item's bytes from that point.
// A copy of a copy, made at once, does too.
TEST_P(PullDup, ACopyReadsOnAsTheOriginalAndEachAlone) {
  const DupCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {c.Item}, c.Password);
  zoq_archive* archive = OpenPath(path);
  const std::string& bytes = c.Item.Bytes;
  const std::size_t size = bytes.size();
  for (const std::size_t at : {std::size_t{0}, size / 3, size / 3 + 1, size - 1, size}) {
    SCOPED_TRACE("copied at " + std::to_string(at));
    Reader original(archive, 0, c.Password);
    ASSERT_EQ(original.Status, ZOQ_OK);
    ASSERT_EQ(zoq_reader_seek(original.Handle, at), ZOQ_OK);
    zoq_reader* copy = nullptr;
    ASSERT_EQ(zoq_reader_dup(original.Handle, &copy), ZOQ_OK);
    EXPECT_EQ(zoq_reader_tell(copy), at);
    EXPECT_EQ(zoq_reader_memory(copy), zoq_reader_memory(original.Handle)) << "the copy holds what the original does";
    zoq_reader* copyOfCopy = nullptr;
    ASSERT_EQ(zoq_reader_dup(copy, &copyOfCopy), ZOQ_OK);
    int status = -1;
    EXPECT_EQ(ReadAll(copy, 5000, status), bytes.substr(at));
    EXPECT_EQ(status, ZOQ_OK) << zoq_reader_error(copy);
    zoq_reader_close(copy);
    EXPECT_EQ(ReadAll(original.Handle, 7001, status), bytes.substr(at));
    EXPECT_EQ(status, ZOQ_OK);
    EXPECT_EQ(ReadAll(copyOfCopy, 65536, status), bytes.substr(at));
    EXPECT_EQ(status, ZOQ_OK);
    zoq_reader_close(copyOfCopy);
  }
  zoq_close(archive);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PullDup,
    ::testing::Values(DupCase{"stored", {"s", NoiseSample(150000, 30), 0, 1024}, nullptr},
                      DupCase{"method 1", {"m1", TextSample(90000, 31), 1, 1024}, nullptr},
                      DupCase{"method 2", {"m2", TextSample(400000, 32), 2, 64}, nullptr},
                      DupCase{"method 2, 1 MB dictionary", {"big", TextSample(1500000, 33), 2, 1024}, nullptr},
                      DupCase{"method 3", {"m3", TextSample(300000, 34), 3, 16}, nullptr},
                      DupCase{"garbled", {"g", TextSample(200000, 35), 2, 64}, "secret"}),
    [](const auto& info) {
      std::string name = info.param.What;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A copy of a damaged item's reader fails where the original does; a copy
// of a failed reader stays failed, and a seek starts it anew like any reader.
TEST(PullDup, ACopyOfADamagedItemFailsAtItsEndToo) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::string bytes = TextSample(300000, 36);
  WriteItems(path, {{"t", bytes, 2, 64}});
  std::string image = ReadFileBytes(path);
  ForgeField(image, 8, kFieldFileCrc, GetLe(image, 8 + kFieldFileCrc, 4) ^ 1, 4);
  WriteFileBytes(path, image);
  zoq_archive* archive = OpenPath(path);
  Reader reader(archive, 0);
  ASSERT_EQ(zoq_reader_seek(reader.Handle, 1000), ZOQ_OK);
  zoq_reader* copy = nullptr;
  ASSERT_EQ(zoq_reader_dup(reader.Handle, &copy), ZOQ_OK);
  int status = -1;
  const std::string delivered = ReadAll(copy, 4096, status);
  EXPECT_EQ(status, ZOQ_ECRC);
  EXPECT_LT(delivered.size(), bytes.size() - 1000);
  zoq_reader* failed = nullptr;
  ASSERT_EQ(zoq_reader_dup(copy, &failed), ZOQ_OK);
  char byte = 0;
  std::size_t got = 99;
  EXPECT_EQ(zoq_reader_read(failed, &byte, 1, &got), ZOQ_ECRC);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(zoq_reader_seek(failed, 10), ZOQ_OK);
  EXPECT_EQ(zoq_reader_read(failed, &byte, 1, &got), ZOQ_OK);
  EXPECT_EQ(byte, bytes[10]);
  zoq_reader_close(failed);
  zoq_reader_close(copy);
  EXPECT_EQ(ReadAll(reader.Handle, 4096, status).size(), delivered.size()) << "the original stops where its copy did";
  EXPECT_EQ(status, ZOQ_ECRC);
  zoq_close(archive);
}

TEST(PullDup, MemoryFollowsTheDictionaryAndNullsAreRefused) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  WriteItems(path, {{"big", TextSample(2000000, 37), 2, 1024},
                    {"small", TextSample(2000000, 38), 2, 2},
                    {"stored", NoiseSample(100000, 39), 0, 1024}});
  zoq_archive* archive = OpenPath(path);
  std::size_t memory[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    Reader reader(archive, i);
    ASSERT_EQ(zoq_reader_seek(reader.Handle, 50000), ZOQ_OK);
    memory[i] = zoq_reader_memory(reader.Handle);
  }
  // Window, twice the window in position marks, and a window's worth of
  // decoded bytes kept for the caller at the 1 MB dictionary; blocks of
  // 60 KB for the others.
  EXPECT_GT(memory[0], std::size_t{4} << 20);
  EXPECT_LT(memory[0], std::size_t{6} << 20);
  EXPECT_LT(memory[1], std::size_t{1} << 20);
  EXPECT_LT(memory[2], std::size_t{300} << 10);
  EXPECT_EQ(zoq_reader_memory(nullptr), 0u);
  zoq_reader* copy = reinterpret_cast<zoq_reader*>(&dir);
  EXPECT_EQ(zoq_reader_dup(nullptr, &copy), ZOQ_EARG);
  EXPECT_EQ(copy, nullptr);
  Reader reader(archive, 0);
  EXPECT_EQ(zoq_reader_dup(reader.Handle, nullptr), ZOQ_EARG);
  zoq_close(archive);
}

// ------------------------------------------------ readers side by side

// A reader of item 0 and one of item 1 of one callback archive, read in
// turns, with a whole test of item 2 between: each read needs the callbacks
// at another place, and every one of them gets its own bytes.
TEST(PullSideBySide, ReadersInTurnsOnOneArchiveEachGetTheirOwnBytes) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::vector<MemoryItem> items = {{"a", TextSample(200000, 16), 2, 64},
                                         {"b", NoiseSample(150000, 17), 0, 1024},
                                         {"c", TextSample(100000, 18), 1, 1024}};
  WriteItems(path, items);
  MemoryArchive memory{ReadFileBytes(path)};
  zoq_archive* archive = memory.Open();
  Reader first(archive, 0);
  Reader second(archive, 1);
  std::string got[2];
  std::string buffer(3000, '\0');
  bool more[2] = {true, true};
  const int seeksBefore = memory.Seeks;
  while (more[0] || more[1]) {
    for (int r = 0; r < 2; ++r) {
      if (!more[r]) continue;
      std::size_t n = 0;
      ASSERT_EQ(zoq_reader_read(r == 0 ? first.Handle : second.Handle, buffer.data(), buffer.size(), &n), ZOQ_OK);
      got[r].append(buffer, 0, n);
      more[r] = n == buffer.size();
    }
    ASSERT_EQ(zoq_test(archive, 2, nullptr), ZOQ_OK);
  }
  EXPECT_EQ(got[0], items[0].Bytes);
  EXPECT_EQ(got[1], items[1].Bytes);
  EXPECT_GT(memory.Seeks, seeksBefore) << "the turns should have moved the callbacks' position";
  zoq_close(archive);
}

TEST(PullSideBySide, AReaderOutlivesItsArchiveHandle) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  const std::string bytes = TextSample(100000, 19);
  WriteItems(path, {{"t", bytes, 2, 1024}});
  zoq_archive* archive = OpenPath(path);
  zoq_reader* reader = nullptr;
  ASSERT_EQ(zoq_reader_open(archive, 0, nullptr, &reader), ZOQ_OK);
  zoq_close(archive);
  // Another run may replace the archive meanwhile; the reader still reads
  // the file it opened.
  fs::remove(path);
  int status = -1;
  EXPECT_EQ(ReadAll(reader, 4096, status), bytes);
  EXPECT_EQ(status, ZOQ_OK);
  zoq_reader_close(reader);
}

// Several threads, each with its own reader of one shared archive handle,
// read in lock step (one chunk each per round, a barrier between rounds), so
// every round has all of them reading at once; ThreadSanitizer runs this.
TEST(ParallelPullReaders, ThreadsReadItemsOfOneArchiveAtOnce) {
  TempDir dir;
  const fs::path path = dir.Path() / "arc.zoq";
  constexpr int kThreads = 4;
  std::vector<MemoryItem> items;
  for (int i = 0; i < kThreads; ++i)
    items.push_back(
        {"item" + std::to_string(i), TextSample(120000 + 5000 * static_cast<std::size_t>(i), 20 + i), i % 4, 64});
  WriteItems(path, items);
  MemoryArchive memory{ReadFileBytes(path)};
  for (const bool callbacks : {false, true}) {
    SCOPED_TRACE(callbacks ? "callbacks" : "path");
    zoq_archive* archive = callbacks ? memory.Open() : OpenPath(path);
    constexpr std::size_t kChunk = 8192;
    const std::size_t rounds = items.back().Bytes.size() / kChunk + 2;
    std::barrier round(kThreads);
    std::string got[kThreads];
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        zoq_reader* reader = nullptr;
        if (zoq_reader_open(archive, static_cast<std::size_t>(t), nullptr, &reader) != ZOQ_OK) ++failures[t];
        std::string buffer(kChunk, '\0');
        for (std::size_t r = 0; r < rounds; ++r) {
          std::size_t n = 0;
          if (reader != nullptr && zoq_reader_read(reader, buffer.data(), kChunk, &n) != ZOQ_OK) ++failures[t];
          got[t].append(buffer, 0, n);
          round.arrive_and_wait();
        }
        zoq_reader_close(reader);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(failures[t], 0) << "thread " << t;
      EXPECT_EQ(got[t], items[static_cast<std::size_t>(t)].Bytes) << "thread " << t;
    }
    zoq_close(archive);
  }
}
