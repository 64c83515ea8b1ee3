// Hostile and damaged method 2 and 3 items through the real binary, at every
// dictionary size: "t" ends with a CRC error, "e" leaves no more than the
// item's size on disk, and a dictionary size outside the table is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/ArchiveBytes.h"
#include "LzTestSupport.h"
#include "archive/ConsoleText.h"
#include "support/RunBinary.h"

namespace {

std::string Testing(const Item& item) {
  return Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Testing " + item.Name) + kColumnReturn +
         SizeColumn(static_cast<std::uint32_t>(item.Original.size())) +
         SizeColumn(static_cast<std::uint32_t>(item.Packed.size()));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Text with copies from up to 20 KB back, so that a valid stream of it holds
// new distances of several classes and repeat matches.
Bytes Compressible(std::size_t size, std::uint32_t seed) {
  Bytes bytes = TextLike(size, seed);
  std::mt19937 rng(seed);
  for (std::size_t at = 4000; at + 600 < size; at += 3000 + rng() % 5000) {
    const std::size_t from = rng() % at;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), std::min<std::size_t>(500, at - from),
                bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

// Items whose packed data no encoder wrote, or that an encoder wrote and was
// then damaged. The originals are what a valid stream would have decoded to,
// so their CRC cannot match what the damaged data decodes to.
std::vector<Item> DamagedItems(std::uint16_t dict, std::uint8_t method) {
  std::mt19937 rng(dict * 10u + method);
  std::vector<Item> items;
  const Bytes original = Compressible(20000, dict);
  const Bytes packed = LzPack(dict, method == 3 ? Delta(original) : original);

  // Random packed data, for a small item (one progress step) and a large one.
  items.push_back({"RANDOM.SML", method, dict, RandomBytes(7000, rng(), 3), RandomBytes(1 + rng() % 3000, rng())});
  items.push_back({"RANDOM.BIG", method, dict, RandomBytes(70000, rng(), 5), RandomBytes(2000, rng())});
  // Only one bits: matches from position 0 on, the longest lengths and the
  // farthest distances.
  items.push_back({"ONES.BIN", method, dict, Bytes(70000, 'a'), Bytes(4000, 0xFF)});
  // A valid stream with a few bytes changed, away from the final bytes whose
  // bits may be padding.
  Item mutated{"MUTATED.TXT", method, dict, original, packed};
  for (int i = 0; i < 3; ++i) mutated.Packed[rng() % (packed.size() - 8)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
  items.push_back(mutated);
  // A valid stream cut in half: the decoder runs on past the packed size.
  Item cut{"CUT.TXT", method, dict, original, packed};
  cut.Packed.resize(packed.size() / 2);
  items.push_back(cut);
  return items;
}

class LzDamagedItem : public ::testing::TestWithParam<std::tuple<std::uint16_t, std::uint8_t>> {};

TEST_P(LzDamagedItem, EndsWithACrcErrorAndNeverWritesMoreThanTheItem) {
  const auto [dict, method] = GetParam();
  for (const Item& item : DamagedItems(dict, method)) {
    SCOPED_TRACE(item.Name);
    TempDir dir;
    WriteFileBytes(dir.Path() / "ARC.ZOQ", BuildArchive({item}));
    const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
    EXPECT_EQ(test.ExitCode, 4);
    EXPECT_EQ(test.Out.substr(0, Testing(item).size()), Testing(item));
    EXPECT_TRUE(EndsWith(test.Out, "\nError:\nCRC error")) << test.Out.substr(test.Out.size() - 40);
    if (item.Original.size() < 10000) {
      EXPECT_EQ(test.Out, Testing(item) + "100%\b\b\b\b" + "\nError:\nCRC error");
    }

    const RunResult extract = RunZoq({"e", "ARC", "-oout"}, dir.Path());
    EXPECT_EQ(extract.ExitCode, 4);
    const std::filesystem::path file = dir.Path() / "out" / item.Name;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_LE(std::filesystem::file_size(file), item.Original.size());
  }
}

INSTANTIATE_TEST_SUITE_P(AllSizes, LzDamagedItem,
                         ::testing::Combine(::testing::Values(2, 4, 8, 16, 64, 128, 256, 512, 1024),
                                            ::testing::Values(2, 3)),
                         [](const auto& info) {
                           return "Dict" + std::to_string(std::get<0>(info.param)) + "Method" +
                                  std::to_string(std::get<1>(info.param));
                         });

struct BadDictCase {
  std::uint16_t DictSizeKb;
  std::uint8_t Method;
};

class LzBadDictionary : public ::testing::TestWithParam<BadDictCase> {};

// Only the nine sizes of the table are dictionary sizes; the item is refused
// before any packed byte is decoded, by "t" and by "x" alike.
TEST_P(LzBadDictionary, IsRefusedWithExitCode1) {
  const Item item{"A.TXT", GetParam().Method, GetParam().DictSizeKb, {'a'}, {0x0C, 0x05}};
  TempDir dir;
  WriteFileBytes(dir.Path() / "ARC.ZOQ", BuildArchive({item}));
  const std::string columns = kColumnReturn + SizeColumn(1) + SizeColumn(2) + "\nError:\nBad Dict Size";
  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Testing A.TXT") + columns);
  EXPECT_EQ(test.ExitCode, 1);
  const RunResult extract = RunZoq({"x", "ARC"}, dir.Path());
  EXPECT_EQ(extract.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Extracting A.TXT") + columns);
  EXPECT_EQ(extract.ExitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LzBadDictionary,
                         ::testing::Values(BadDictCase{32, 2}, BadDictCase{32, 3}, BadDictCase{0, 2},
                                           BadDictCase{1, 2}, BadDictCase{3, 3}, BadDictCase{1000, 2},
                                           BadDictCase{2048, 2}, BadDictCase{0xFFFF, 3}),
                         [](const auto& info) {
                           return "Dict" + std::to_string(info.param.DictSizeKb) + "Method" +
                                  std::to_string(info.param.Method);
                         });

}  // namespace
