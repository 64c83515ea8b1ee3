#include "streams/CrcStreams.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "platform/File.h"
#include "support/RunBinary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t CrcOf(std::span<const std::uint8_t> data) {
  Crc32 crc;
  crc.Update(data);
  return crc.GetDigest();
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CrcStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.resize(3 * 61440 + 5);
    std::mt19937 random(3);
    for (std::uint8_t& b : Data) b = static_cast<std::uint8_t>(random());
    WriteFileBytes(Name(), AsString(Data));
  }
  std::string Name(const char* file = "source.bin") const { return (Dir.Path() / file).string(); }

  TempDir Dir;
  Bytes Data;
};

TEST_F(CrcStreams, FileSourceGivesTheFileCrcInAnyBlocks) {
  for (std::size_t block : {std::size_t{1000}, std::size_t{61440}, Data.size()}) {
    FileCrcInStream source(Name());
    ASSERT_TRUE(source.IsOpen());
    Bytes read(Data.size());
    for (std::size_t at = 0; at < read.size(); at += block)
      source.Read(std::span(read).subspan(at, std::min(block, read.size() - at)));
    EXPECT_EQ(read, Data);
    EXPECT_EQ(source.GetCrc(), CrcOf(Data)) << block;
  }
}

TEST_F(CrcStreams, RewindStartsTheBytesAndTheCrcOver) {
  FileCrcInStream source(Name());
  Bytes first(100);
  source.Read(first);
  ASSERT_TRUE(source.Rewind());
  Bytes all(Data.size());
  source.Read(all);
  EXPECT_EQ(all, Data);
  EXPECT_EQ(source.GetCrc(), CrcOf(Data));
}

TEST_F(CrcStreams, FileSourceThatEndsEarlyThrowsNamingTheFile) {
  FileCrcInStream source(Name());
  Bytes buffer(Data.size() + 1);
  try {
    source.Read(buffer);
    ADD_FAILURE() << "no exception";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not read " + Name());
  }
}

TEST_F(CrcStreams, FileSourceThatCannotOpenSaysSo) {
  FileCrcInStream missing(Name("missing.bin"));
  EXPECT_FALSE(missing.IsOpen());
  Bytes buffer(1);
  EXPECT_THROW(missing.Read(buffer), TTMyExceptionMessage);
  // A source takes no lock: another open's exclusive lock does not keep it out.
  File holder;
  ASSERT_TRUE(holder.OpenRead(Name()));
  FileCrcInStream held(Name());
  EXPECT_TRUE(held.IsOpen());
}

TEST_F(CrcStreams, FileSinkWritesTheBytesAndCutsAnOlderLongerFile) {
  WriteFileBytes(Name("out.bin"), std::string(Data.size() + 500, 'x'));
  {
    FileCrcOutStream sink(Name("out.bin"));
    for (std::size_t at = 0; at < Data.size(); at += 61440)
      sink.Write(std::span<const std::uint8_t>(Data).subspan(at, std::min<std::size_t>(61440, Data.size() - at)));
    EXPECT_EQ(sink.GetCrc(), CrcOf(Data));
    EXPECT_TRUE(sink.Close());
  }
  EXPECT_EQ(ReadFileBytes(Name("out.bin")), AsString(Data));
}

TEST_F(CrcStreams, FileSinkThatCannotOpenThrowsCanNotOpen) {
  const std::string name = Name("nodir/out.bin");
  try {
    FileCrcOutStream sink(name);
    ADD_FAILURE() << "no exception";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not open " + name);
  }
}

TEST_F(CrcStreams, FileSinkSetsTheTimesItIsGiven) {
  const std::string name = Name("timed.bin");
  {
    FileCrcOutStream sink(name);
    sink.Write(std::span<const std::uint8_t>(Data).first(10));
    // 2001-09-09 01:46:40 UTC as a FILETIME; the test runs with TZ=UTC or
    // any zone, so compare through the same conversion.
    FileTime local;
    ASSERT_TRUE(UtcToLocalFileTime(FileTime::FromValue(116444736000000000ull + 1000000000ull * 10000000ull), local));
    EXPECT_TRUE(sink.SetTimes(FileTime{}, FileTime{}, local));
  }
  const auto written = std::filesystem::last_write_time(name);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(seconds.count(), 1000000000);
}

// A write the file system refuses (here: past the file size limit, as on a
// full disk) ends with an error naming the file instead of a short file.
TEST_F(CrcStreams, FileSinkThatCannotWriteThrowsCanNotWrite) {
  const std::string name = Name("limited.bin");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 1000) GTEST_SKIP();
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  bool threw = false;
  {
    FileCrcOutStream sink(name);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      sink.Write(std::span<const std::uint8_t>(Data).first(2000));
    } catch (const TTMyExceptionMessage& e) {
      threw = true;
      EXPECT_EQ(e.Message, "Can not write " + name);
    }
    setrlimit(RLIMIT_FSIZE, &old);
  }
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
}

TEST(NullCrcOutStream, TakesTheCrcOfWhatPassesAndKeepsTheCallersBytes) {
  NullCrcOutStream sink;
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  sink.Write(std::span<const std::uint8_t>(digits).first(4));
  sink.Write(std::span<const std::uint8_t>(digits).subspan(4));
  EXPECT_EQ(sink.GetCrc(), 0xCBF43926u);
  NullCrcOutStream empty;
  EXPECT_EQ(empty.GetCrc(), 0u);
}

}  // namespace
