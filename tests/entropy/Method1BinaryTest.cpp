// Method 1 through the real binary: chosen with -m1 where it gains, dropped
// for storing where it does not.
#include <gtest/gtest.h>

#include <map>

#include "CoderHarness.h"
#include "support/RunBinary.h"

namespace {

std::uint32_t Le(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

// Method of each item by name, read from the item headers.
std::map<std::string, std::uint32_t> ItemMethods(const std::string& archive) {
  std::map<std::string, std::uint32_t> methods;
  for (std::size_t p = 8; p + 56 <= archive.size();) {
    const std::uint32_t nameLength = Le(archive, p + 54, 2);
    methods[archive.substr(p + 56, nameLength)] = Le(archive, p + 8, 1);
    p += 56 + nameLength + Le(archive, p + 46, 4);
  }
  return methods;
}

TEST(Method1Binary, MostlyZeroFileTakesMethod1AndRandomFallsBackToStoring) {
  TempDir dir;
  Bytes zeros = SkewedBytes(100000, 1, 40);
  Bytes random = RandomBytes(70000, 2);
  WriteFileBytes(dir.Path() / "zeros.bin", std::string(zeros.begin(), zeros.end()));
  WriteFileBytes(dir.Path() / "random.bin", std::string(random.begin(), random.end()));
  const RunResult add = RunZoq({"a", "ARC", "zeros.bin", "random.bin", "-m1"}, dir.Path());
  ASSERT_EQ(add.ExitCode, 0) << add.Out;
  const std::map<std::string, std::uint32_t> methods = ItemMethods(ReadFileBytes(dir.Path() / "ARC.ZOQ"));
  EXPECT_EQ(methods, (std::map<std::string, std::uint32_t>{{"random.bin", 0}, {"zeros.bin", 1}}));
  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  const RunResult extract = RunZoq({"e", "ARC", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0) << extract.Out;
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "zeros.bin"), std::string(zeros.begin(), zeros.end()));
}

}  // namespace
