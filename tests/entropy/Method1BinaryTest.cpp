// Method 1 through the real binary: chosen with -m1 where it gains, dropped
// for storing where it does not.
#include <gtest/gtest.h>

#include <map>

#include "CoderHarness.h"
#include "support/ArchiveBytes.h"
#include "support/RunBinary.h"

namespace {

TEST(Method1Binary, MostlyZeroFileTakesMethod1AndRandomFallsBackToStoring) {
  TempDir dir;
  Bytes zeros = SkewedBytes(100000, 1, 40);
  Bytes random = RandomBytes(70000, 2);
  WriteFileBytes(dir.Path() / "zeros.bin", std::string(zeros.begin(), zeros.end()));
  WriteFileBytes(dir.Path() / "random.bin", std::string(random.begin(), random.end()));
  const RunResult add = RunZoq({"a", "ARC", "zeros.bin", "random.bin", "-m1"}, dir.Path());
  ASSERT_EQ(add.ExitCode, 0) << add.Out;
  // The command names the archive without an extension, so the file to look for is ARC.ZOQ.
  const std::map<std::string, StoredItem> items = ItemsOf(ReadFileBytes(dir.Path() / "ARC.ZOQ"));
  ASSERT_EQ(items.size(), 2u);
  // Random bits cost about one bit each under any pair of counts, so method 1 gains nothing on
  // this file and its item must carry method 0.
  EXPECT_EQ(items.at("random.bin").Method, 0u);
  EXPECT_EQ(items.at("zeros.bin").Method, 1u);
  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  // Extracting below out keeps the comparison meaningful: the source zeros.bin is still in the
  // parent directory and could otherwise be read back instead.
  const RunResult extract = RunZoq({"e", "ARC", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0) << extract.Out;
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "zeros.bin"), std::string(zeros.begin(), zeros.end()));
}

}  // namespace
