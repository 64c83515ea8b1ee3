// Method 1 in the method chains of the real binary: kept by "-m1" where it
// gains, given up for storing where it does not, and reached from method 2
// when the LZ stream is no smaller than the file; "t" says Ok for each.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/ConsoleText.h"
#include "entropy/Method1Encoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzParams.h"
#include "streams/MemoryStreams.h"
#include "support/RunBinary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// `extra`: the LzParams of an LZ encoder.
template <class Encoder, class... Extra>
std::size_t PackedSize(const std::string& text, const Extra&... extra) {
  const Bytes input(text.begin(), text.end());
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    Encoder encoder(in, static_cast<std::uint32_t>(input.size()), out, extra...);
    encoder.SizeLimit = static_cast<std::uint32_t>(input.size());
    encoder.Code();
    encoder.Finish();
  }
  return out.Data.size();
}

std::uint32_t Le(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

struct ChainCase {
  const char* Name;
  std::string Data;
  std::vector<std::string> Switches;
  std::uint32_t Method;  // the method the item must be stored with
};

std::string SkewedText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text(size, '\0');
  for (auto& c : text) c = rng() % 30 == 0 ? static_cast<char>(1u << (rng() % 8)) : '\0';
  return text;
}

std::string RandomText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text(size, '\0');
  for (auto& c : text) c = static_cast<char>(rng());
  return text;
}

class Method1Chain : public ::testing::TestWithParam<ChainCase> {};

// One item per archive, small enough for one progress step: the item header
// holds the method, and "t" prints exactly the Ok line and the totals.
TEST_P(Method1Chain, StoresTheItemWithItsMethodAndTestsOk) {
  const ChainCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.Path() / "DATA.BIN", c.Data);
  std::vector<std::string> add = {"a", "ARC", "DATA.BIN"};
  add.insert(add.end(), c.Switches.begin(), c.Switches.end());
  ASSERT_EQ(RunZoq(add, dir.Path()).ExitCode, 0);

  const std::string archive = ReadFileBytes(dir.Path() / "ARC.ZOQ");
  ASSERT_GE(archive.size(), 8u + 56u);
  EXPECT_EQ(Le(archive, 8 + 8, 1), c.Method);
  const std::uint32_t packed = Le(archive, 8 + 46, 4);
  const auto size = static_cast<std::uint32_t>(c.Data.size());

  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Testing DATA.BIN") + kColumnReturn +
                          SizeColumn(size) + SizeColumn(packed) + "100%\b\b\b\b" + "  Ok\n" +
                          Totals(1, size, packed));
  EXPECT_EQ(test.ExitCode, 0);
  const RunResult extract = RunZoq({"e", "ARC", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "DATA.BIN"), c.Data);
}

// Four bytes with few one bits: method 2 needs four bytes for them, method 1
// two.
const std::string kFourSparseBytes("\x02\x80\x00\x00", 4);

INSTANTIATE_TEST_SUITE_P(
    Chains, Method1Chain,
    ::testing::Values(ChainCase{"MostlyZeroWithM1", SkewedText(9000, 1), {"-m1"}, 1},
                      ChainCase{"RandomWithM1FallsBackToStoring", RandomText(5000, 2), {"-m1"}, 0},
                      ChainCase{"SparseBytesFallBackFromMethod2", kFourSparseBytes, {}, 1},
                      ChainCase{"SparseBytesFallBackFromMethod3", kFourSparseBytes, {"-m3"}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Why the chains end at method 1 for those four bytes, whatever the
// dictionary size: the LZ stream of them or of their differences (method 3)
// does not shrink them, method 1 does.
TEST(Method1Chain, SparseBytesShrinkOnlyWithMethod1) {
  const std::string differences("\x02\x7E\x80\x00", 4);
  for (std::uint32_t dict : {2u, 1024u}) {
    const LzParams params = LzParamsFor(dict);
    EXPECT_GE(PackedSize<LzEncoder>(kFourSparseBytes, params), 4u) << dict;
    EXPECT_GE(PackedSize<LzEncoder>(differences, params), 4u) << dict;
  }
  EXPECT_EQ(PackedSize<Method1Encoder>(kFourSparseBytes), 2u);
}

}  // namespace
