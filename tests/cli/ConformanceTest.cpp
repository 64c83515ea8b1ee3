// Console behaviour through the real binary that the other suites leave out:
// what the method and dictionary switches put into the items, the archive
// name rules, report lines at the 75-column boundary, the running percentage
// of files of several blocks, answers given at the second question, old items
// that "*.*" does not select, a temporary archive that cannot be created,
// what an item that fails to extract leaves behind, and names with per cent
// signs in every line that prints a name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveSamples.h"
#include "archive/ConsoleText.h"
#include "platform/MaskList.h"
#include "support/RunBinary.h"

namespace fs = std::filesystem;

namespace {

struct ItemFields {
  std::string Name;
  unsigned Method;
  unsigned DictSizeKb;
  bool operator==(const ItemFields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ItemFields& f) {
  return out << f.Name << " m" << f.Method << " d" << f.DictSizeKb;
}

std::vector<ItemFields> ReadFields(const fs::path& archive) {
  MaskList all;
  all.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(all, archive.string());
  EXPECT_TRUE(reader.IsArchive());
  std::vector<ItemFields> fields;
  while (reader.NextItem() != 0) {
    fields.push_back({reader.Name(), reader.Method(), reader.DictSizeKb()});
  }
  return fields;
}

std::vector<std::string> ReadNames(const fs::path& archive) {
  std::vector<std::string> names;
  for (const ItemFields& f : ReadFields(archive)) names.push_back(f.Name);
  return names;
}

const std::string kArchiveSignature("ZOQ\xC6\xD2\xC1\x00\x00", 8);

// Text that each of the three coding methods shrinks.
std::string Compressible() {
  std::string text;
  while (text.size() < 3000) text += "hello hello hello world, ";
  return text;
}

// ------------------------------------------------- method and dictionary

struct SwitchCase {
  const char* Label;
  std::vector<std::string> Switches;
  unsigned Method;
  unsigned DictSizeKb;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c) { return out << c.Label; }

class MethodSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(MethodSwitches, ChooseTheItemsMethodAndDictionary) {
  const SwitchCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.Path() / "a.txt", Compressible());
  std::vector<std::string> args = {"a", "arc"};
  args.insert(args.end(), c.Switches.begin(), c.Switches.end());
  const RunResult r = RunZoq(args, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(ReadFields(dir.Path() / "arc.ZOQ"), (std::vector<ItemFields>{{"a.txt", c.Method, c.DictSizeKb}}));
}

const SwitchCase kSwitchCases[] = {
    {"Default", {}, 2, 1024},
    // The switch earlier in table order wins, whatever the order typed.
    {"SmallerDictionaryWins", {"-md64", "-md8"}, 2, 8},
    {"SmallestDictionary", {"-MD2"}, 2, 2},
    {"LongestNameIsTaken", {"-md1024", "-md128"}, 2, 128},
    {"LowerMethodWins", {"-m3", "-m1"}, 1, 0},
    {"StoreWins", {"-m3", "-m0"}, 0, 0},
    {"DeltaMethod", {"-m3"}, 3, 1024},
    {"DeltaWithDictionary", {"-m3", "-md512"}, 3, 512},
    {"Method1HasNoDictionary", {"-m1", "-md16"}, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, MethodSwitches, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           return std::string(info.param.Label);
                         });

// ------------------------------------------------------- archive names

struct NameCase {
  const char* Label;
  std::vector<std::string> Args;
  std::string Out;  // after the banner
  int ExitCode;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.Label; }

class ArchiveNameSpelling : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameSpelling, AreBuiltAndReportedAsTyped) {
  const NameCase& c = GetParam();
  TempDir dir;
  const RunResult r = RunZoq(c.Args, dir.Path());
  EXPECT_EQ(r.Out, Banner() + c.Out);
  EXPECT_EQ(r.ExitCode, c.ExitCode);
}

const NameCase kNameCases[] = {
    {"DriveAndBackslashes", {"l", "c:\\data\\arc"}, "\nError:\nCan't find \nc:\\data\\arc.ZOQ", 5},
    {"PointInADirectoryName", {"t", "dir.v2\\arc"}, "\nError:\nCan't find \ndir.v2\\arc.ZOQ", 5},
    {"ExtensionKept", {"x", "Arc.Old", "-y"}, "\nError:\nCan't find \nArc.Old", 5},
    {"LowerCaseCommandWord", {"v", "nothere"}, "\nError:\nCan't find \nnothere.ZOQ", 5},
    // A percent sign in the name is printed, never taken as a format.
    {"PercentSigns", {"e", "%s%d%n"}, "\nError:\nCan't find \n%s%d%n.ZOQ", 5},
    // Switches and words in any order; masks are upper-cased before the check.
    {"SwitchesFirst", {"-y", "-r", "d", "nothere", "a.txt"}, "\nError:\nCan't find \nnothere.ZOQ", 5},
};

INSTANTIATE_TEST_SUITE_P(Table, ArchiveNameSpelling, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.Label);
                         });

// One process argument "-gPw rd": the password ends at the space and keeps
// its case; the rest is one more word, an upper-cased mask.
TEST(QuotedPassword, EndsAtTheSpaceAndTheRestIsAMask) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "rd", "selected");
  WriteFileBytes(dir.Path() / "other.txt", "not selected");
  const RunResult a = RunZoq({"a", "ARC", "-m0", "-gPw rd"}, dir.Path());
  EXPECT_EQ(a.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("rd", 8) + Totals(1, 8, 8));
  const std::string testLine = ReportLine("Testing rd") + kColumnReturn + SizeColumn(8) + SizeColumn(8) +
                               ExtractProgress(8);
  const RunResult right = RunZoq({"t", "ARC", "-gPw"}, dir.Path());
  EXPECT_EQ(right.Out, Banner() + "Processing archive: ARC.ZOQ\n" + testLine + "  Ok\n" + Totals(1, 8, 8));
  const RunResult lower = RunZoq({"t", "ARC", "-gpw"}, dir.Path());
  EXPECT_EQ(lower.Out, Banner() + "Processing archive: ARC.ZOQ\n" + testLine + "\nError:\nCRC error");
  EXPECT_EQ(lower.ExitCode, 4);
}

// A 6- or 7-byte file that starts with the signature: only the six signature
// bytes identify an archive, so it is an archive without items.
// DISABLED: the reader asks for all 8 header bytes and calls it "not an
// archive" (exit code 7).
TEST(ShortArchive, SixSignatureBytesAreAnEmptyArchive) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{6}, std::size_t{7}}) {
    WriteFileBytes(dir.Path() / "ARC.ZOQ", kArchiveSignature.substr(0, size));
    const RunResult r = RunZoq({"l", "ARC.ZOQ"}, dir.Path());
    EXPECT_EQ(r.Out, Banner() + "No files\n") << size;
    EXPECT_EQ(r.ExitCode, 0) << size;
  }
}

// -------------------------------------- report lines at the line boundary

struct LineCase {
  std::size_t NameLength;
  std::size_t AddPadding;     // spaces behind "Adding " and the name
  std::size_t DeletePadding;  // spaces behind "Deleting " and the name
};

class ReportLineWidth : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReportLineWidth, PadsToTheNextMultipleOf75) {
  const LineCase& c = GetParam();
  TempDir dir;
  const std::string name = std::string(c.NameLength - 4, 'n') + ".txt";
  WriteFileBytes(dir.Path() / name, "abc");
  const std::string sizes = "         3 100%\b\b\b\b         3 100%\n";
  const std::string adding = "Adding " + name + std::string(c.AddPadding, ' ');
  const RunResult a = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_EQ(a.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + adding + std::string(22, '\b') + sizes +
                       Totals(1, 3, 3));
  const RunResult d = RunZoq({"d", "ARC"}, dir.Path());
  EXPECT_EQ(d.Out, Banner() + "Updating archive: ARC.ZOQ\n" + "Deleting " + name +
                       std::string(c.DeletePadding, ' ') + "  Ok\n" + "  1 file(s)\nDeleting empty archive ARC.ZOQ");
}

// The text, then two spaces, then padding to the next multiple of 75.
INSTANTIATE_TEST_SUITE_P(Table, ReportLineWidth,
                         ::testing::Values(LineCase{5, 63, 61},     // 'Adding n.txt': 75 in all
                                           LineCase{66, 2, 75},     // 73 characters: only the two spaces
                                           LineCase{67, 76, 74},    // 74 characters: padded to 150
                                           LineCase{141, 2, 75}));  // 148 characters: 150; 150: 225

// ------------------------------------------- percentages of large files

TEST(Progress, AFileOfSeveralBlocksReportsOncePerBlock) {
  TempDir dir;
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  WriteFileBytes(dir.Path() / "big.bin", data);
  // Steps of 2000 (adding) and 10000 (extracting) bytes are below one block
  // of 61440, so each call of the store coder copies one block.
  const std::string percentages = " 30%\b\b\b\b 61%\b\b\b\b 92%\b\b\b\b100%\b\b\b\b";
  const std::string sizes = "    200000 ";
  const RunResult a = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_EQ(a.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + "Adding big.bin" + std::string(61, ' ') +
                       std::string(22, '\b') + sizes + percentages + sizes + "100%\n" + Totals(1, 200000, 200000));
  const RunResult t = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(t.Out, Banner() + "Processing archive: ARC.ZOQ\n" + "Testing big.bin" + std::string(60, ' ') +
                       std::string(22, '\b') + sizes + sizes + percentages + "  Ok\n" + Totals(1, 200000, 200000));
  // Switch "O" means nothing to the test command.
  const RunResult o = RunZoq({"t", "ARC", "-oOUT"}, dir.Path());
  EXPECT_EQ(o.Out, t.Out);
  EXPECT_FALSE(fs::exists(dir.Path() / "OUT"));
}

// ------------------------------------------------ answers on standard input

const std::string kOverwrite = " is same or newer. Owerwrite  (y/n)?";
const std::string kNewName = "extract to a new filename  (y/n)?";

struct AnswerCase {
  const char* Label;
  std::string Input;
  std::string Out;  // after the archive line
  std::vector<std::pair<std::string, std::string>> Files;
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.Label; }

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, DecideEveryLaterItem) {
  const AnswerCase& c = GetParam();
  TempDir dir;
  WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}});
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFileBytes(dir.Path() / name, "old");
  const RunResult r = RunZoq({"e", "ARC"}, dir.Path(), c.Input);
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Out);
  EXPECT_EQ(r.ExitCode, 0);
  for (const auto& [name, data] : c.Files) EXPECT_EQ(ReadFileBytes(dir.Path() / name), data) << name;
}

const AnswerCase kAnswerCases[] = {
    // "A" at the second question answers it and every later one.
    {"AllAtTheSecondQuestion", "n a D.TXT",
     "\na.txt" + kOverwrite + kNewName + "Enter new filename: " + ItemLine("Extracting a.txt to D.TXT", 5) +
         "\nb.txt" + kOverwrite + "Y\n" + ItemLine("Extracting b.txt", 5) + "\nc.txt" + kOverwrite + "Y\n" +
         ItemLine("Extracting c.txt", 5) + Totals(3, 15, 15),
     {{"a.txt", "old"}, {"D.TXT", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}},
    // Answers are upper-cased; a skipped item does not end the run.
    {"UpperCaseAndSkips", "Y\nn\nN\nA\n",
     "\na.txt" + kOverwrite + ItemLine("Extracting a.txt", 5) + "\nb.txt" + kOverwrite + kNewName + "\nc.txt" +
         kOverwrite + ItemLine("Extracting c.txt", 5) + Totals(2, 10, 10),
     {{"a.txt", "new a"}, {"b.txt", "old"}, {"c.txt", "new c"}}},
    // Whatever is not Y or A is no, also after answers have run out.
    {"OtherWordsAreNo", "yes\nno\nok\n",
     "\na.txt" + kOverwrite + kNewName + "\nb.txt" + kOverwrite + kNewName + "\nc.txt" + kOverwrite + kNewName +
         Totals(0, 0, 0),
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "old"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.Label);
                         });

// ------------------------------- "*.*" is every file, two points or more

TEST(TwoPointNames, AreEveryFileToStarDotStarOnly) {
  TempDir dir;
  WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"v.1.txt", "two points"}, {"a.txt", "old a"}});
  WriteFileBytes(dir.Path() / "v.1.txt", "on disk too");
  // The scan adds the two-point file again, so its old item is dropped; the
  // old item whose file is gone stays.
  const RunResult a = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_EQ(a.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("v.1.txt", 11) + "  1 file(s)");
  EXPECT_EQ(ReadNames(dir.Path() / "ARC.ZOQ"), (std::vector<std::string>{"a.txt", "v.1.txt"}));
  const RunResult l = RunZoq({"l", "ARC"}, dir.Path());
  EXPECT_NE(l.Out.find("v.1.txt"), std::string::npos) << l.Out;
  // Any other mask keeps the 8.3 rule: "*.txt" does not see "v.1.txt".
  const RunResult d = RunZoq({"d", "ARC", "*.txt"}, dir.Path());
  EXPECT_EQ(d.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting a.txt") + "  Ok\n" + "  1 file(s)");
  EXPECT_EQ(d.ExitCode, 0);
  EXPECT_EQ(ReadNames(dir.Path() / "ARC.ZOQ"), std::vector<std::string>{"v.1.txt"});
  const RunResult all = RunZoq({"d", "ARC"}, dir.Path());
  EXPECT_EQ(all.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting v.1.txt") + "  Ok\n" +
                         "  1 file(s)" + "\nDeleting empty archive ARC.ZOQ");
  EXPECT_FALSE(fs::exists(dir.Path() / "ARC.ZOQ"));
}

// --------------------------------------------- names at the 12/13 boundary

TEST(BriefList, ANameOfThirteenCharactersContinuesOnTheNextLine) {
  TempDir dir;
  WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"d\\abcdefgh.txt", "12"}, {"abcdefghi.txt", "13"}, {"x.y.z", "no"}});
  const RunResult l = RunZoq({"l", "ARC"}, dir.Path());
  EXPECT_EQ(l.Out, Banner() +
                       "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                       "------------ ---------- ---------- ----- ---------------- ----- --\n"
                       "abcdefgh.txt          2          2  100%                  ....A  0\n"
                       "abcdefghi.txt\n"
                       "                      2          2  100%                  ....A  0\n"
                       "x.y.z                 2          2  100%                  ....A  0\n"
                       "------------ ---------- ---------- -----\n"
                       "     3 files          6          6  100%\n");
}

// ------------------------------------ a temporary archive that cannot be made

struct TemporaryCase {
  const char* Label;
  bool OldArchive;
  std::vector<std::string> Args;
};

std::ostream& operator<<(std::ostream& out, const TemporaryCase& c) { return out << c.Label; }

class BlockedTemporary : public ::testing::TestWithParam<TemporaryCase> {};

TEST_P(BlockedTemporary, EndsWithCode8AndTheArchiveName) {
  const TemporaryCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.Path() / "a.txt", "hello");
  if (c.OldArchive) WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"a.txt", "old a"}});
  const std::string before = c.OldArchive ? ReadFileBytes(dir.Path() / "ARC.ZOQ") : "";
  fs::create_directory(dir.Path() / "ARC.$$$");  // cannot be removed or opened as a file
  const RunResult r = RunZoq(c.Args, dir.Path());
  EXPECT_EQ(r.Out, Banner() + "\nError:\nCan not open ARC.ZOQ");
  EXPECT_EQ(r.ExitCode, 8);
  if (c.OldArchive) {
    EXPECT_EQ(ReadFileBytes(dir.Path() / "ARC.ZOQ"), before);
  } else {
    EXPECT_FALSE(fs::exists(dir.Path() / "ARC.ZOQ"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockedTemporary,
                         ::testing::Values(TemporaryCase{"Create", false, {"a", "ARC", "-m0"}},
                                           TemporaryCase{"Update", true, {"a", "ARC", "-m0"}},
                                           TemporaryCase{"Delete", true, {"d", "ARC"}}),
                         [](const ::testing::TestParamInfo<TemporaryCase>& info) {
                           return std::string(info.param.Label);
                         });

// -------------------------------------- what a failed item leaves on disk

struct FailedItemCase {
  const char* Label;
  std::function<void(ItemHeader&)> Change;
  std::string Error;
  int ExitCode;
  bool FileLeft;
  std::string Data;  // of the file left behind
};

std::ostream& operator<<(std::ostream& out, const FailedItemCase& c) { return out << c.Label; }

class FailedItem : public ::testing::TestWithParam<FailedItemCase> {};

TEST_P(FailedItem, EndsTheExtractAndLeavesWhatWasDecoded) {
  const FailedItemCase& c = GetParam();
  TempDir dir;
  ItemHeader h = StoredHeader("hello", 0x21);
  h.LastWriteTime = FileTimeOf(2001, 2, 3, 4, 5);
  c.Change(h);
  WriteCraftedArchive(dir.Path() / "ARC.ZOQ", {{"a.txt", h, "hello"}});
  const RunResult r = RunZoq({"x", "ARC"}, dir.Path());
  const std::string progress = c.ExitCode == 4 ? ExtractProgress(5) : "";
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Extracting a.txt") + kColumnReturn +
                       SizeColumn(5) + SizeColumn(5) + progress + "\nError:\n" + c.Error);
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  const fs::path file = dir.Path() / "a.txt";
  ASSERT_EQ(fs::exists(file), c.FileLeft);
  if (!c.FileLeft) return;
  EXPECT_EQ(ReadFileBytes(file), c.Data);
  if (c.ExitCode == 4) {
    // The item's time and read-only bit are set on what was decoded.
    EXPECT_EQ(fs::last_write_time(file), std::chrono::file_clock::from_sys(Utc(2001, 2, 3, 4, 5)));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
  }
}

const FailedItemCase kFailedItemCases[] = {
    {"CrcMismatch", [](ItemHeader& h) { h.FileCrc ^= 1; }, "CRC error", 4, true, "hello"},
    // The destination is opened before the method is looked at.
    {"UnknownMethod", [](ItemHeader& h) { h.Method = 4; }, "ERROR: unknown method", 2, true, ""},
    // An error that ends the run takes the new file away with it.
    {"BadDictionarySize",
     [](ItemHeader& h) {
       h.Method = 2;
       h.DictSizeKb = 3;
     },
     "Bad Dict Size", 1, false, ""},
    // A format version is checked before anything is created.
    {"FormatVersion2", [](ItemHeader& h) { h.FormatVersion = 2; }, "ERROR: unknown method", 2, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, FailedItem, ::testing::ValuesIn(kFailedItemCases),
                         [](const ::testing::TestParamInfo<FailedItemCase>& info) {
                           return std::string(info.param.Label);
                         });

// ------------------------------------------------------ out of memory

// The LZ coders of a 1 MB dictionary need more address space than the limit
// leaves; a failed allocation ends the run with its message and code 1.
TEST(OutOfMemoryRun, EndsWithTheMessageAndLeavesNoArchive) {
  constexpr const char* kLimitKb = "16000";
  TempDir dir;
  const auto limited = [&](const std::string& command) {
    return RunProgram("/bin/sh", {"-c", std::string("ulimit -v ") + kLimitKb + "; exec \"$0\" " + command,
                                  Zoq32Binary()},
                      dir.Path());
  };
  // A build whose runtime cannot start under the limit (a sanitizer's
  // shadow memory) has nothing to show here.
  if (limited("").ExitCode != 0) GTEST_SKIP() << "the binary does not start with " << kLimitKb << " KB";
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFileBytes(dir.Path() / "r.bin", data);
  const RunResult r = limited("a M -md1024 r.bin");
  EXPECT_TRUE(r.Out.starts_with(Banner() + "\nCreating archive : M.ZOQ\n")) << r.Out;
  EXPECT_TRUE(r.Out.ends_with("\nError:\nMEMORY! \n Can't allocate!")) << r.Out;
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(fs::exists(dir.Path() / "M.ZOQ"));
}

// ------------------------------------------ names with per cent signs

TEST(PercentNames, ArePrintedVerbatimInEveryLine) {
  TempDir dir;
  WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"%d\\%s.txt", "data"}, {"%n.txt", "more"}});
  WriteFileBytes(dir.Path() / "%n.txt", "old");
  const RunResult x = RunZoq({"x", "ARC"}, dir.Path(), "y\n");
  EXPECT_EQ(x.Out, Banner() + "Processing archive: ARC.ZOQ\n" + "Creating %d\n" +
                       ItemLine("Extracting %d\\%s.txt", 4) + "\n%n.txt" + kOverwrite +
                       ItemLine("Extracting %n.txt", 4) + Totals(2, 8, 8));
  EXPECT_EQ(ReadFileBytes(dir.Path() / "%d" / "%s.txt"), "data");
  const RunResult d = RunZoq({"d", "ARC", "%S.TXT"}, dir.Path());
  EXPECT_EQ(d.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting %d\\%s.txt") + "  Ok\n" +
                       "  1 file(s)");
}

}  // namespace
