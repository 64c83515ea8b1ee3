// The pull reader's memory does not grow with the item: a C caller reading
// a 16 MB LZ item in 1 MB chunks peaks within a few MB of one reading a
// 4 KB item with the same dictionary (bench/pull_memory.py does 200 MB). Peak resident memory is only
// meaningful without the sanitizers' shadow memory, so those builds skip it.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "api/LibrarySupport.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOQ_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOQ_UNDER_SANITIZER 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

struct PullRun {
  unsigned long long Bytes = 0;
  std::string Crc;
  long PeakKb = 0;
  long CopiesKb = 0;  // what the copies say they hold
};

PullRun RunPull(const fs::path& dir, const std::string& archive, int copies = 0) {
  const RunResult run = RunProgram(ZOQ_PULL_RSS, {archive, "0", std::to_string(1 << 20), std::to_string(copies)}, dir);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  PullRun result;
  std::istringstream(run.Out) >> result.Bytes >> result.Crc >> result.PeakKb >> result.CopiesKb;
  return result;
}

}  // namespace

TEST(PullMemory, ALargeItemNeedsNoMoreThanASmallOne) {
#ifdef ZOQ_UNDER_SANITIZER
  GTEST_SKIP() << "peak memory under a sanitizer says nothing about the reader";
#endif
  TempDir dir;
  const std::string large = libtest::TextSample(std::size_t{16} << 20, 1);
  WriteFileBytes(dir.Path() / "large.txt", large);
  WriteFileBytes(dir.Path() / "small.txt", libtest::TextSample(4096, 2));
  ASSERT_EQ(RunZoq({"a", "large", "large.txt"}, dir.Path()).ExitCode, 0);
  ASSERT_EQ(RunZoq({"a", "small", "small.txt"}, dir.Path()).ExitCode, 0);
  const PullRun big = RunPull(dir.Path(), "large.ZOQ");
  const PullRun small = RunPull(dir.Path(), "small.ZOQ");
  EXPECT_EQ(big.Bytes, large.size());
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", libtest::Crc32(large));
  EXPECT_EQ(big.Crc, crc);
  // The decoder's window, marks and one flush of output are about 5 MB at
  // the 1 MB dictionary; holding the item would add its 16 MB.
  EXPECT_LT(big.PeakKb - small.PeakKb, 10 * 1024) << "large " << big.PeakKb << " KB, small " << small.PeakKb << " KB";
}

// Copies of a reader hold what zoq_reader_memory says: a caller that keeps
// them as checkpoints can bound its memory by those figures.
TEST(PullMemory, CopiesHoldWhatTheyReport) {
#ifdef ZOQ_UNDER_SANITIZER
  GTEST_SKIP() << "peak memory under a sanitizer says nothing about the reader";
#endif
  TempDir dir;
  const std::string text = libtest::TextSample(std::size_t{6} << 20, 3);
  WriteFileBytes(dir.Path() / "text.txt", text);
  ASSERT_EQ(RunZoq({"a", "text", "text.txt"}, dir.Path()).ExitCode, 0);
  const PullRun alone = RunPull(dir.Path(), "text.ZOQ");
  const PullRun copied = RunPull(dir.Path(), "text.ZOQ", 8);
  EXPECT_EQ(copied.Bytes, text.size());
  EXPECT_EQ(copied.Crc, alone.Crc) << "holding copies changes nothing the original reads";
  // Eight copies of a reader at the 1 MB dictionary: about 35 MB.
  EXPECT_GT(copied.CopiesKb, 8 * 3 * 1024);
  // They may hold less: room kept for decoded bytes is counted whether or
  // not it has been filled yet.
  const long grown = copied.PeakKb - alone.PeakKb;
  EXPECT_LT(grown, copied.CopiesKb + 1024) << "the copies hold more than they report";
  EXPECT_GT(grown, copied.CopiesKb / 2) << "the copies report far more than they hold";
}
