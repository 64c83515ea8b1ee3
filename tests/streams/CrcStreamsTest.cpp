/*
 * Runs a file source and a discarding sink that both take a CRC of the bytes passing through them.
 * The fixture writes random bytes to a temporary file and keeps the same bytes in memory, so each
 * source test can compare what it read, and the CRC of it, with a CRC taken directly by Crc32.
 * Failures to open and to read are covered too.
 */
#include "streams/CrcStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "platform/File.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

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
    // 184325 bytes: blocks of 1000 end with a read of 325 and blocks of 61440 with one of 5. The
    // fixed seed gives the same bytes in every run.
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
  // If only the file position went back, the CRC would still include the first 100 bytes.
  ASSERT_TRUE(source.Rewind());
  Bytes all(Data.size());
  source.Read(all);
  EXPECT_EQ(all, Data);
  EXPECT_EQ(source.GetCrc(), CrcOf(Data));
}

TEST_F(CrcStreams, FileSourceThatEndsEarlyThrowsNamingTheFile) {
  FileCrcInStream source(Name());
  // One byte more than the file holds, so the read can not be filled.
  Bytes buffer(Data.size() + 1);
  try {
    source.Read(buffer);
    ADD_FAILURE() << "no exception";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not read " + Name());
  }
}

TEST_F(CrcStreams, FileSourceThatCannotOpenSaysSo) {
  // A missing file does not make the constructor throw: IsOpen reports it, and a Read made all the
  // same throws.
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

TEST(NullCrcOutStream, TakesTheCrcOfWhatPassesAndKeepsTheCallersBytes) {
  NullCrcOutStream sink;
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // Split 4 and 5, so the CRC has to carry on from one Write to the next.
  sink.Write(std::span<const std::uint8_t>(digits).first(4));
  sink.Write(std::span<const std::uint8_t>(digits).subspan(4));
  EXPECT_EQ(sink.GetCrc(), 0xCBF43926u);
  NullCrcOutStream empty;
  EXPECT_EQ(empty.GetCrc(), 0u);
}

}  // namespace
