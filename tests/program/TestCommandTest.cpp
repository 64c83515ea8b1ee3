// "t" through the binary: Ok for every good item; damaged archives, wrong
// passwords, unsupported items and hostile method 2 and 3 items each end
// with their own text and exit code, and so does an item that claims far more
// than its packed data holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/ArchiveBytes.h"
#include "CommandFixtures.h"
#include "ConsoleText.h"
#include "archive/ArchiveRecords.h"
#include "support/ArchiveSamples.h"
#include "support/LzTestSupport.h"
#include "support/MethodPack.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST_F(SmallTreeTest, TestSaysOkForEveryItem) {
  ASSERT_EQ(Zoq({"a", "ARC", "-r", "-m0"}).ExitCode, 0);
  const RunResult t = Zoq({"t", "ARC"});
  EXPECT_EQ(t.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Testing a.txt", 5) +
                       ItemLine("Testing c.doc", 8) + ItemLine("Testing empty.txt", 0) +
                       ItemLine("Testing sub\\b.txt", 17) + Totals(4, 30, 30));
  EXPECT_EQ(t.ExitCode, 0);
  const RunResult some = Zoq({"t", "ARC", "*.doc", "b.*"});
  EXPECT_EQ(some.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Testing c.doc", 8) +
                          ItemLine("Testing sub\\b.txt", 17) + Totals(2, 25, 25));
}

struct DamageCase {
  const char* Label;
  std::vector<std::string> CreateSwitches;
  std::function<void(std::string&)> Damage;
  std::vector<std::string> Args;
  std::string Expected;  // after the banner and the archive line
  int ExitCode;
};

const std::string kTestA = ReportLine("Testing a.txt") + kColumnReturn + SizeColumn(5) + SizeColumn(5);
const std::string kTestC = ReportLine("Testing c.doc") + kColumnReturn + SizeColumn(8) + SizeColumn(8);

const std::vector<DamageCase>& DamageCases() {
  static const std::vector<DamageCase> cases = {
      {"header byte of the second item",
       {},
       [](std::string& a) { a[kSecondItem + 13] ^= 0x01; },
       {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + "\nError:\nBad archive file header",
       4},
      {"name byte of the second item",
       {},
       [](std::string& a) { a[kSecondItem + 57] ^= 0x20; },
       {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + "\nError:\nBad archive file header",
       4},
      {"data byte of the second item",
       {},
       [](std::string& a) { a[a.size() - 3] ^= 0x01; },
       {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + kTestC + ExtractProgress(8) + "\nError:\nCRC error",
       4},
      {"data cut short",
       {},
       [](std::string& a) { a.resize(a.size() - 3); },
       {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + kTestC + ExtractProgress(8) + "\nError:\nCRC error",
       4},
      {"wrong password",
       {"-gRight"},
       nullptr,
       {"t", "ARC", "-gWrong"},
       kTestA + ExtractProgress(5) + "\nError:\nCRC error",
       4},
      {"no password", {"-gRight"}, nullptr, {"t", "ARC"}, kTestA + ExtractProgress(5) + "\nError:\nCRC error", 4},
      {"right password",
       {"-gRight"},
       nullptr,
       {"t", "ARC", "-gRight"},
       kTestA + ExtractProgress(5) + "  Ok\n" + kTestC + ExtractProgress(8) + "  Ok\n" + Totals(2, 13, 13),
       0},
      {"unknown method",
       {},
       [](std::string& a) { PatchItemHeader(a, 8, [](ItemHeader& h) { h.Method = 7; }); },
       {"t", "ARC"},
       kTestA + "\nError:\nERROR: unknown method",
       2},
      {"format version 4",
       {},
       [](std::string& a) { PatchItemHeader(a, 8, [](ItemHeader& h) { h.FormatVersion = 4; }); },
       {"t", "ARC"},
       kTestA + "\nError:\nERROR: unknown method",
       2},
      {"bad dictionary size",
       {},
       [](std::string& a) {
         PatchItemHeader(a, 8, [](ItemHeader& h) {
           h.Method = 2;
           h.DictSizeKb = 32;
         });
       },
       {"t", "ARC"},
       kTestA + "\nError:\nBad Dict Size",
       1},
      {"stored item whose packed size is short",
       {},
       [](std::string& a) { PatchItemHeader(a, kSecondItem, [](ItemHeader& h) { h.OriginalSize = 100000; }); },
       {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + ReportLine("Testing c.doc") + kColumnReturn + SizeColumn(100000) +
           SizeColumn(8) + "  0%\b\b\b\b" + "\nError:\nCRC error",
       4},
  };
  return cases;
}

class DamageTest : public DamagedArchiveTest, public ::testing::WithParamInterface<int> {};

TEST_P(DamageTest, EndsWithItsError) {
  const DamageCase& c = DamageCases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.Label);
  MakeArchive(c.CreateSwitches);
  if (c.Damage) {
    c.Damage(image);
    WriteFileBytes(P("ARC.ZOQ"), image);
  }
  const RunResult r = RunZoq(c.Args, dir.Path());
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Expected);
  EXPECT_EQ(r.ExitCode, c.ExitCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::Range(0, 11));

TEST_F(DamagedArchiveTest, MissingArchivesAndOtherFiles) {
  const RunResult missing = RunZoq({"t", "NOTHERE"}, dir.Path());
  EXPECT_EQ(missing.Out, Banner() + "\nError:\nCan't find \nNOTHERE.ZOQ");
  EXPECT_EQ(missing.ExitCode, 5);
  WriteFileBytes(P("JUNK.ZOQ"), "this is not an archive, whatever its length");
  for (const char* command : {"l", "t", "x", "d", "a"}) {
    const RunResult r = RunZoq({command, "JUNK"}, dir.Path());
    EXPECT_EQ(r.Out, Banner() + "\nError:\nJUNK.ZOQ\n is not .ZOQ archive ") << command;
    EXPECT_EQ(r.ExitCode, 7) << command;
    EXPECT_FALSE(fs::exists(P("JUNK.$$$"))) << command;
  }
}

// Item results become errors: a CRC mismatch exits 4, an unknown method 2.
TEST_F(DriverTest, ExtractResultsBecomeErrorCodes) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string good = ReadFileBytes(At("arc.ZOQ"));
  const std::string firstOk = Padded("Testing a.txt") + std::string(22, '\b') + "         5 " + "         5 ";

  std::string badData = good;
  badData[kSecondItem + 56 + 5] ^= 0x20;  // 'w' of "world"
  WriteFileBytes(At("arc.ZOQ"), badData);
  const RunResult crc = Run({"t", "arc"});
  EXPECT_EQ(crc.ExitCode, 4);
  EXPECT_TRUE(crc.Out.starts_with(kBanner + "Processing archive: arc.ZOQ\n" + firstOk)) << crc.Out;
  EXPECT_TRUE(crc.Out.ends_with("\nError:\nCRC error")) << crc.Out;

  // Method 9, with a header CRC that fits.
  std::string badMethod = good;
  ItemHeaderBytes bytes;
  std::copy_n(badMethod.begin() + kSecondItem, bytes.size(), bytes.begin());
  ItemHeader header = ParseItemHeader(bytes);
  header.Method = 9;
  header.HeaderCrc = ComputeHeaderCrc(header, "b.txt");
  bytes = SerializeItemHeader(header);
  std::copy(bytes.begin(), bytes.end(), badMethod.begin() + kSecondItem);
  WriteFileBytes(At("arc.ZOQ"), badMethod);
  const RunResult method = Run({"t", "arc"});
  EXPECT_EQ(method.ExitCode, 2);
  EXPECT_TRUE(method.Out.ends_with("\nError:\nERROR: unknown method")) << method.Out;
}

// Hostile and damaged method 2 and 3 items at every dictionary size: "t" ends
// with a CRC error, "e" leaves no more than the item's size on disk, and a
// dictionary size outside the table is refused.
namespace lz_damaged {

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
                         ::testing::Values(BadDictCase{32, 2}, BadDictCase{32, 3}, BadDictCase{0, 2}, BadDictCase{1, 2},
                                           BadDictCase{3, 3}, BadDictCase{1000, 2}, BadDictCase{2048, 2},
                                           BadDictCase{0xFFFF, 3}),
                         [](const auto& info) {
                           return "Dict" + std::to_string(info.param.DictSizeKb) + "Method" +
                                  std::to_string(info.param.Method);
                         });

}  // namespace lz_damaged

// Items of methods 2 and 3 written byte by byte into an archive, through "t" and "e".
namespace lz_vectors {

std::vector<Item> VectorItems() {
  std::vector<Item> items;
  for (const LzVector& v : LzVectors())
    items.push_back({std::string(v.Name) + ".TXT", 2, 2, ToBytes(v.Text), v.Packed});
  return items;
}

TEST(LzArchive, VectorItemsExtractAndTest) {
  TempDir dir;
  std::vector<Item> items = VectorItems();
  // The same texts as method 3: the LZ stream of their byte differences.
  for (std::size_t i = 0, n = items.size(); i < n; ++i) {
    Item delta = items[i];
    delta.Name = "D" + delta.Name;
    delta.Method = 3;
    delta.Packed = LzPack(2, Delta(delta.Original));
    items.push_back(delta);
  }
  WriteFileBytes(dir.Path() / "VEC.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "VEC.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  const RunResult extract = RunZoq({"e", "VEC.ZOQ", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0) << extract.Out;
  for (const Item& item : items) {
    const std::string bytes = ReadFileBytes(dir.Path() / "out" / item.Name);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), item.Original) << item.Name;
  }
}

TEST(LzArchive, DamagedItemIsACrcError) {
  TempDir dir;
  std::vector<Item> items = {VectorItems()[5]};
  items[0].Packed[20] ^= 0x10;
  WriteFileBytes(dir.Path() / "BAD.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "BAD.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 4);
  EXPECT_NE(test.Out.find("CRC error"), std::string::npos) << test.Out;
}

TEST(LzArchive, UnknownDictionarySizeIsRefused) {
  TempDir dir;
  std::vector<Item> items = {VectorItems()[0]};
  items[0].DictSizeKb = 32;
  WriteFileBytes(dir.Path() / "D32.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "D32.ZOQ"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 1);
  EXPECT_NE(test.Out.find("\nError:\nBad Dict Size"), std::string::npos) << test.Out;
}

}  // namespace lz_vectors

// The archive of the known method 2 streams (DictSizeKb 2) and of the same
// texts as method 3 items, through "t" and "x": the exact console lines, and
// the files.
namespace lz_vector_console {

// The known streams, then each text as method 3: the LZ stream of its byte
// differences, whose vectors are the ones of method 2 for a text of the
// same differences.
std::vector<Item> VectorArchiveItems() {
  std::vector<Item> items;
  for (const LzVector& v : LzVectors())
    items.push_back({std::string(v.Name) + ".TXT", 2, 2, ToBytes(v.Text), v.Packed});
  for (const LzVector& v : LzVectors()) {
    Bytes original = ToBytes(v.Text);
    // Summing the text byte by byte gives data whose differences are the text.
    std::uint8_t sum = 0;
    for (auto& b : original) b = sum = static_cast<std::uint8_t>(sum + b);
    items.push_back({std::string("D") + v.Name + ".TXT", 3, 2, original, v.Packed});
  }
  return items;
}

// Every item is shorter than one progress step.
std::string Lines(const std::vector<Item>& items, const std::string& verb) {
  std::string text = Banner() + "Processing archive: VEC.ZOQ\n";
  std::uint32_t original = 0, packed = 0;
  for (const Item& item : items) {
    const auto size = static_cast<std::uint32_t>(item.Original.size());
    text += ReportLine(verb + " " + item.Name) + kColumnReturn + SizeColumn(size) +
            SizeColumn(static_cast<std::uint32_t>(item.Packed.size())) + "100%\b\b\b\b" + "  Ok\n";
    original += size;
    packed += static_cast<std::uint32_t>(item.Packed.size());
  }
  return text + Totals(static_cast<std::uint32_t>(items.size()), original, packed);
}

TEST(LzVectorArchive, TestsAndExtractsEveryItemOk) {
  const std::vector<Item> items = VectorArchiveItems();
  TempDir dir;
  WriteFileBytes(dir.Path() / "VEC.ZOQ", BuildArchive(items));
  const RunResult test = RunZoq({"t", "VEC"}, dir.Path());
  EXPECT_EQ(test.Out, Lines(items, "Testing"));
  EXPECT_EQ(test.ExitCode, 0);
  const RunResult extract = RunZoq({"x", "VEC"}, dir.Path());
  EXPECT_EQ(extract.Out, Lines(items, "Extracting"));
  EXPECT_EQ(extract.ExitCode, 0);
  for (const Item& item : items) {
    const std::string bytes = ReadFileBytes(dir.Path() / item.Name);
    EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == item.Original) << item.Name;
  }
}

}  // namespace lz_vector_console

// --------------------------- an item that claims more than its packed data

namespace forged_item {

std::string TestingLine(const Item& item) {
  return Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Testing " + item.Name) + kColumnReturn +
         SizeColumn(HeaderOriginalSize(item)) + SizeColumn(static_cast<std::uint32_t>(item.Packed.size()));
}

// Through the binary: a small archive whose item claims OriginalSize
// 0xF0000000 for a few packed bytes. "t" ends with the CRC error of any
// damaged item, "x" leaves only what the packed bytes decoded to and the
// little that follows them before the decoder stops.
TEST(ForgedItem, ClaimingGigabytesEndsAtOnceWithACrcError) {
  const Bytes text = ToBytes("a few packed bytes under a header that claims 3.75 GB");
  for (const std::uint8_t method : {1, 2, 3}) {
    SCOPED_TRACE(static_cast<int>(method));
    const Item item{"FORGED.TXT",
                    method,
                    static_cast<std::uint16_t>(method == 1 ? 0 : 1024),
                    text,
                    Pack(method, text, LzParamsFor(1024)),
                    0xF0000000u};
    TempDir dir;
    const std::string archive = BuildArchive({item});
    ASSERT_LT(archive.size(), 200u);
    WriteFileBytes(dir.Path() / "ARC.ZOQ", archive);

    const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
    EXPECT_EQ(test.ExitCode, 4);
    EXPECT_EQ(test.Out, TestingLine(item) + "100%\b\b\b\b" + "\nError:\nCRC error");

    const RunResult extract = RunZoq({"x", "ARC", "-oout"}, dir.Path());
    EXPECT_EQ(extract.ExitCode, 4);
    EXPECT_TRUE(extract.Out.ends_with("100%\b\b\b\b\nError:\nCRC error")) << extract.Out;
    const std::filesystem::path file = dir.Path() / "out" / item.Name;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GE(std::filesystem::file_size(file), text.size());
    EXPECT_LT(std::filesystem::file_size(file), 64u * 1024);
  }
}

}  // namespace forged_item

}  // namespace
