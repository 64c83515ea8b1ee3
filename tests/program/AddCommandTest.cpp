// "a" through the binary, on a new archive and on an old one: the console
// text and exit code, which items end up in the archive with which method
// and dictionary, the temporary archive, and which old items an update keeps
// in which order with their bytes and flags (a stored name with wildcards is
// looked up exactly), and a source's access time kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ArchiveBytes.h"
#include "CommandFixtures.h"
#include "ConsoleText.h"
#include "SafetyFixture.h"
#include "archive/ArchiveReader.h"
#include "entropy/Method1Encoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzParams.h"
#include "platform/File.h"
#include "platform/MaskList.h"
#include "streams/MemoryStreams.h"
#include "support/ArchiveSamples.h"
#include "support/CoderHarness.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/TracedRun.h"

namespace fs = std::filesystem;

namespace {

TEST_F(UpdateDeleteTest, UpdateWithoutRecursionKeepsSubdirectoryItems) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("a.txt", 16) + "  1 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  const std::vector<Item> after = ReadItems(P("ARC.ZOQ"));
  ASSERT_EQ(Names(after), (std::vector<std::string>{"c.doc", "old.txt", "sub\\b.txt", "a.txt"}));
  EXPECT_EQ(after[0].Raw, before[1].Raw);  // not selected by the mask
  EXPECT_EQ(after[1].Raw, before[2].Raw);  // its file is gone
  EXPECT_EQ(after[2].Raw, before[3].Raw);  // below the top, not recursing
  EXPECT_EQ(after[3].Data, "second a, longer");
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

TEST_F(UpdateDeleteTest, UpdateWithRecursionReplacesSubdirectoryItems) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "-r"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("a.txt", 16) + UpdateLine("c.doc", 8) +
                       UpdateLine("sub\\b.txt", 8) + "  3 file(s)");
  const std::vector<Item> after = ReadItems(P("ARC.ZOQ"));
  // The archive itself is in the directory but is never an item.
  ASSERT_EQ(Names(after), (std::vector<std::string>{"old.txt", "a.txt", "c.doc", "sub\\b.txt"}));
  EXPECT_EQ(after[0].Raw, before[2].Raw);
  EXPECT_EQ(after[3].Data, "second b");
}

TEST_F(UpdateDeleteTest, TheArchiveIsNeverAddedToItselfUnderAnotherSpelling) {
  const std::string absolute = (dir.Path() / "ARC").string();
  for (const std::string& spelling : {std::string("./ARC"), std::string("sub/../ARC"), absolute}) {
    const RunResult r = Zoq({"a", spelling, "-m0"});
    EXPECT_EQ(r.ExitCode, 0) << spelling;
    for (const std::string& name : Names(ReadItems(P("ARC.ZOQ")))) {
      EXPECT_NE(name, "ARC.ZOQ") << spelling;
      EXPECT_NE(name, "ARC.$$$") << spelling;
    }
  }
}

TEST_F(UpdateDeleteTest, UpdateWithNothingToAddKeepsTheOldItems) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "*.XYZ"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + "  0 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")), before);
}

TEST_F(UpdateDeleteTest, CopiedItemsKeepTheirGarbling) {
  fs::remove(P("ARC.ZOQ"));
  Put("old.txt", "garbled");
  ASSERT_EQ(Zoq({"a", "ARC", "-m0", "-gSecret", "*.doc", "old.txt"}).ExitCode, 0);
  const std::vector<Item> garbled = ReadItems(P("ARC.ZOQ"));
  ASSERT_EQ(garbled.size(), 2u);
  EXPECT_EQ(garbled[0].Flags, ITEM_FLAG_GARBLED);
  EXPECT_NE(garbled[0].Data, "document");
  fs::remove(P("old.txt"));
  ASSERT_EQ(Zoq({"a", "ARC", "-m0", "a.txt"}).ExitCode, 0);
  const std::vector<Item> after = ReadItems(P("ARC.ZOQ"));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].Raw, garbled[0].Raw);
  EXPECT_EQ(after[1].Raw, garbled[1].Raw);
  EXPECT_EQ(after[2].Flags, 0);
  EXPECT_EQ(after[2].Data, "second a, longer");

  // Deleting needs no password and keeps the marks.
  ASSERT_EQ(Zoq({"d", "ARC", "a.txt"}).ExitCode, 0);
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")), (std::vector<Item>{garbled[0], garbled[1]}));
  const RunResult t = Zoq({"t", "ARC", "-gSecret"});
  EXPECT_EQ(t.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Testing c.doc", 8) +
                       ItemLine("Testing old.txt", 7) + Totals(2, 15, 15));
}

TEST_F(SmallTreeTest, TheLineOfOneAddedFile) {
  // Adding a 5-byte file, column by column: text padded to 75, back to column
  // 53, original size, running percentage, packed size over it, ratio.
  EXPECT_EQ(CreateLine("a.txt", 5),
            "Adding a.txt" + std::string(63, ' ') + std::string(22, '\b') + "         5 100%\b\b\b\b         5 100%\n");
}

TEST_F(SmallTreeTest, CreateAddsTheTopLevelFiles) {
  const RunResult r = Zoq({"a", "ARC", "-m0"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("a.txt", 5) + CreateLine("c.doc", 8) +
                       CreateLine("empty.txt", 0) + Totals(3, 13, 13));
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")),
            (std::vector<StoredItem>{{"a.txt", "hello", 0}, {"c.doc", "document", 0}, {"empty.txt", "", 0}}));

  const RunResult l = Zoq({"l", "ARC"});
  EXPECT_EQ(l.Out, Banner() +
                       "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                       "------------ ---------- ---------- ----- ---------------- ----- --\n"
                       "a.txt                 5          5  100% 1997-08-01 14:05 ....A  0\n"
                       "c.doc                 8          8  100% 1997-08-01 14:05 ....A  0\n"
                       "empty.txt             0          0  100% 1997-08-01 14:05 ....A  0\n"
                       "------------ ---------- ---------- -----\n"
                       "     3 files         13         13  100%\n");
}

TEST_F(SmallTreeTest, NamesArePrintedAsTheyStand) {
  fs::remove_all(P("sub"));
  for (const char* name : {"a.txt", "c.doc", "empty.txt"}) fs::remove(P(name));
  Put("100%s %d.txt", "percent");
  const RunResult r = Zoq({"a", "ARC", "-m0"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("100%s %d.txt", 7) + Totals(1, 7, 7));
  const RunResult l = Zoq({"l", "ARC"});
  EXPECT_NE(l.Out.find("\n100%s %d.txt          7          7  100% 1997-08-01 14:05 ....A  0\n"), std::string::npos);
}

// The names of "a" and "d" go through the console's rule for controls: a C1
// control and a bidirectional override show as '?', other UTF-8 as it is.
TEST_F(SmallTreeTest, ControlsInNamesShowAsQuestionMarks) {
  fs::remove_all(P("sub"));
  for (const char* name : {"a.txt", "c.doc", "empty.txt"}) fs::remove(P(name));
  Put("b-\xc2\x9b"
      "1m.txt",
      "1");
  Put("c-\xe2\x80\xae"
      "txt.exe",
      "2");
  Put("d-\xc3\xa9.txt", "3");
  const RunResult a = Zoq({"a", "ARC", "-m0"});
  EXPECT_EQ(a.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("b-?1m.txt", 1) +
                       CreateLine("c-?txt.exe", 1) + CreateLine("d-\xc3\xa9.txt", 1) + Totals(3, 3, 3));
  EXPECT_EQ(a.ExitCode, 0);
  const RunResult d = Zoq({"d", "ARC", "B*.TXT", "C*.EXE"});
  EXPECT_EQ(d.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting b-?1m.txt") + "  Ok\n" +
                       ReportLine("Deleting c-?txt.exe") + "  Ok\n" + "  2 file(s)");
  EXPECT_EQ(d.ExitCode, 0);
}

TEST_F(SmallTreeTest, CreateWithRecursionAndMasks) {
  const RunResult r = Zoq({"a", "ARC", "-r", "-m0", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("a.txt", 5) + CreateLine("empty.txt", 0) +
                       CreateLine("sub\\b.txt", 17) + Totals(3, 22, 22));
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(SmallTreeTest, CreateThatFindsNothingLeavesNoArchive) {
  const RunResult r = Zoq({"a", "ARC", "*.XYZ"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + Totals(0, 0, 0));
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(fs::exists(P("ARC.ZOQ")));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// What the switches put into the items, the report lines and the temporary archive.
namespace switches {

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

// One process argument "-gPw rd": the password ends at the space and keeps
// its case; the rest is one more word, an upper-cased mask.
TEST(QuotedPassword, EndsAtTheSpaceAndTheRestIsAMask) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "rd", "selected");
  WriteFileBytes(dir.Path() / "other.txt", "not selected");
  const RunResult a = RunZoq({"a", "ARC", "-m0", "-gPw rd"}, dir.Path());
  EXPECT_EQ(a.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("rd", 8) + Totals(1, 8, 8));
  const std::string testLine =
      ReportLine("Testing rd") + kColumnReturn + SizeColumn(8) + SizeColumn(8) + ExtractProgress(8);
  const RunResult right = RunZoq({"t", "ARC", "-gPw"}, dir.Path());
  EXPECT_EQ(right.Out, Banner() + "Processing archive: ARC.ZOQ\n" + testLine + "  Ok\n" + Totals(1, 8, 8));
  const RunResult lower = RunZoq({"t", "ARC", "-gpw"}, dir.Path());
  EXPECT_EQ(lower.Out, Banner() + "Processing archive: ARC.ZOQ\n" + testLine + "\nError:\nCRC error");
  EXPECT_EQ(lower.ExitCode, 4);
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
  EXPECT_EQ(a.Out,
            Banner() + "\nCreating archive : ARC.ZOQ\n" + adding + std::string(22, '\b') + sizes + Totals(1, 3, 3));
  const RunResult d = RunZoq({"d", "ARC"}, dir.Path());
  EXPECT_EQ(d.Out, Banner() + "Updating archive: ARC.ZOQ\n" + "Deleting " + name + std::string(c.DeletePadding, ' ') +
                       "  Ok\n" + "  1 file(s)\nDeleting empty archive ARC.ZOQ");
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

// ------------------------------------------------------ out of memory

// The LZ coders of a 1 MB dictionary need more address space than the limit
// leaves; a failed allocation ends the run with its message and code 1.
TEST(OutOfMemoryRun, EndsWithTheMessageAndLeavesNoArchive) {
  constexpr const char* kLimitKb = "16000";
  TempDir dir;
  const auto limited = [&](const std::string& command) {
    return RunProgram("/bin/sh",
                      {"-c", std::string("ulimit -v ") + kLimitKb + "; exec \"$0\" " + command, Zoq32Binary()},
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

}  // namespace switches

// The archive file an add writes: its name, its permission bits, a stale temporary file.
namespace archive_file {

// The archive never goes into itself, whatever spelling names it.
class ArchiveSpelling : public testing::TestWithParam<const char*> {};

TEST_P(ArchiveSpelling, ArchiveAndTemporaryFileAreNotAdded) {
  TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  WriteFileBytes(dir.Path() / "a.txt", "hello");
  std::string spelling = GetParam();
  if (spelling == "absolute") {
    spelling = (dir.Path() / "arc").string();
  }
  for (int run = 0; run < 2; ++run) {  // create, then update
    const RunResult result = RunZoq({"a", spelling, "-m0"}, dir.Path());
    ASSERT_EQ(result.ExitCode, 0) << "run " << run << ":" << result.Out;
    EXPECT_EQ(ItemNames(dir.Path() / "arc.ZOQ"), std::vector<std::string>{"a.txt"}) << "run " << run;
    EXPECT_FALSE(fs::exists(dir.Path() / "arc.$$$"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveSpelling,
                         testing::Values("arc", "./arc", "sub/../arc", "./arc.ZOQ", "absolute"));

class ArchivePermissions : public testing::TestWithParam<fs::perms> {};

TEST_P(ArchivePermissions, UpdateAndDeleteKeepThePermissionBits) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "a.txt", "hello");
  WriteFileBytes(dir.Path() / "b.txt", "world");
  ASSERT_EQ(RunZoq({"a", "arc", "-m0", "a.txt"}, dir.Path()).ExitCode, 0);
  const fs::path archive = dir.Path() / "arc.ZOQ";
  fs::permissions(archive, GetParam());
  ASSERT_EQ(RunZoq({"a", "arc", "-m0", "b.txt"}, dir.Path()).ExitCode, 0);
  EXPECT_EQ(fs::status(archive).permissions(), GetParam());
  ASSERT_EQ(RunZoq({"d", "arc", "a.txt"}, dir.Path()).ExitCode, 0);
  EXPECT_EQ(fs::status(archive).permissions(), GetParam());
  EXPECT_EQ(ItemNames(archive), std::vector<std::string>{"b.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, ArchivePermissions,
                         testing::Values(fs::perms::owner_read | fs::perms::owner_write,
                                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write),
                         [](const testing::TestParamInfo<fs::perms>& info) {
                           return "Mode" + std::to_string(static_cast<unsigned>(info.param));
                         });

TEST_F(DriverTest, StaleTemporaryFileIsReplacedNotReused) {
  WriteFileBytes(At("a.txt"), "hello");
  WriteFileBytes(At("arc.$$$"), std::string(5000, 'S'));
  const RunResult result = Run({"a", "arc", "-m0"});
  ASSERT_EQ(result.ExitCode, 0) << result.Out;
  EXPECT_FALSE(fs::exists(At("arc.$$$")));
  EXPECT_EQ(ItemNames(At("arc.ZOQ")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(fs::file_size(At("arc.ZOQ")), 8u + 56 + 5 + 5);
}

TEST_F(DriverTest, AddThatFindsNothingLeavesNoArchive) {
  WriteFileBytes(At("a.txt"), "hello");
  const RunResult result = Run({"a", "arc", "*.xyz"});
  EXPECT_EQ(result.Out, kBanner + "\nCreating archive : arc.ZOQ\n" + Totals(0, 0, 0, "100%"));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(fs::exists(At("arc.ZOQ")));
  EXPECT_FALSE(fs::exists(At("arc.$$$")));
}

}  // namespace archive_file

// Sources the add cannot take; a killed add.
namespace sources {

TEST_F(DamagedArchiveTest, ASourceThatCannotBeOpenedEndsTheAddAndKeepsTheArchive) {
  MakeArchive();
  WriteFileBytes(P("new.txt"), "new");
  // Sources take no lock, so another open does not keep one out; a directory
  // put in the file's place between the scan and the open does.
  TracedRunOptions options;
  options.BeforeOpen = [&](const std::string& path) {
    if (path == "new.txt" && fs::is_regular_file(P("new.txt"))) {
      fs::remove(P("new.txt"));
      fs::create_directory(P("new.txt"));
    }
  };
  const TracedRunResult r = RunTraced(Zoq32Binary(), {"a", "ARC", "-m0"}, dir.Path(), options);
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + ReportLine("Adding a.txt") + AddProgress(5) +
                       PercentLine(5, 5) + ReportLine("Adding c.doc") + AddProgress(8) + PercentLine(8, 8) +
                       ReportLine("Adding new.txt") + "\nError:\nCan not open new.txt");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image);
}

TEST_F(DamagedArchiveTest, AFileOfFourGigabytesIsRefused) {
  MakeArchive();
  // A sparse file: no disk space is used.
  WriteFileBytes(P("big.bin"), "");
  fs::resize_file(P("big.bin"), 0x100000000ull);
  const RunResult r = RunZoq({"a", "ARC", "-m0", "big.bin"}, dir.Path());
  fs::remove(P("big.bin"));
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" +
                       "\nError:\nFile too large for an archive (4 GB or more): big.bin");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image);
}

TEST(StoredRoundTrip, AKilledAddLeavesTheOldArchiveUnchanged) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "a.txt", "the old contents");
  ASSERT_EQ(RunZoq({"a", "ARC", "-m0"}, dir.Path()).ExitCode, 0);
  const std::string old = ReadFileBytes(dir.Path() / "ARC.ZOQ");
  // A sparse source: large enough that the add is still running when the
  // temporary archive has grown past its first megabyte.
  WriteFileBytes(dir.Path() / "big.bin", "");
  fs::resize_file(dir.Path() / "big.bin", 1ull << 30);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(Zoq32Binary().c_str(), Zoq32Binary().c_str(), "a", "ARC", "-m0", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool running = true;
  int status = 0;
  while (true) {
    std::error_code ec;
    const auto size = fs::file_size(dir.Path() / "ARC.$$$", ec);
    if (!ec && size > (1u << 20)) break;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      running = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(running) << "the add ended before it could be interrupted";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(ReadFileBytes(dir.Path() / "ARC.ZOQ"), old);
  fs::remove(dir.Path() / "big.bin");
  const RunResult t = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(t.ExitCode, 0);
  // The next add starts afresh over the stale temporary archive.
  const RunResult again = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_FALSE(fs::exists(dir.Path() / "ARC.$$$"));
}

}  // namespace sources

// Method 1 in the method chains: kept by "-m1" where it gains, given up for
// storing where it does not, and reached from method 2 when the LZ stream is
// no smaller than the file; "t" says Ok for each.
namespace method1 {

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
                          SizeColumn(size) + SizeColumn(packed) + "100%\b\b\b\b" + "  Ok\n" + Totals(1, size, packed));
  EXPECT_EQ(test.ExitCode, 0);
  const RunResult extract = RunZoq({"e", "ARC", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "DATA.BIN"), c.Data);
}

// Four bytes with few one bits: method 2 needs four bytes for them, method 1
// two.
const std::string kFourSparseBytes("\x02\x80\x00\x00", 4);

INSTANTIATE_TEST_SUITE_P(Chains, Method1Chain,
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

TEST(Method1Binary, MostlyZeroFileTakesMethod1AndRandomFallsBackToStoring) {
  TempDir dir;
  Bytes zeros = SkewedBytes(100000, 1, 40);
  Bytes random = RandomBytes(70000, 2);
  WriteFileBytes(dir.Path() / "zeros.bin", std::string(zeros.begin(), zeros.end()));
  WriteFileBytes(dir.Path() / "random.bin", std::string(random.begin(), random.end()));
  const RunResult add = RunZoq({"a", "ARC", "zeros.bin", "random.bin", "-m1"}, dir.Path());
  ASSERT_EQ(add.ExitCode, 0) << add.Out;
  const std::map<std::string, StoredItem> items = ItemsOf(ReadFileBytes(dir.Path() / "ARC.ZOQ"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.at("random.bin").Method, 0u);
  EXPECT_EQ(items.at("zeros.bin").Method, 1u);
  const RunResult test = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(test.ExitCode, 0) << test.Out;
  const RunResult extract = RunZoq({"e", "ARC", "-oout"}, dir.Path());
  EXPECT_EQ(extract.ExitCode, 0) << extract.Out;
  EXPECT_EQ(ReadFileBytes(dir.Path() / "out" / "zeros.bin"), std::string(zeros.begin(), zeros.end()));
}

}  // namespace method1

// ------------------ which old items "a" keeps, and what reading a source leaves

namespace selection {

using Selection = SafetyTest;

// An old item whose file is gone stays, although another file matches its
// name read as a pattern.
TEST_F(Selection, AStoredNameWithWildcardsIsLookedUpExactly) {
  const struct {
    const char* Stored;
    const char* Other;
  } cases[] = {{"what?.txt", "whatX.txt"}, {"star*.txt", "starfish.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    fs::remove(P("ARC.ZOQ"));
    WriteFileBytes(P(c.Stored), "stored");
    ASSERT_EQ(RunZoq({"a", "ARC", "-m0"}, dir.Path()).ExitCode, 0);
    fs::remove(P(c.Stored));
    WriteFileBytes(P(c.Other), "other");
    const RunResult r = RunZoq({"a", "ARC", "-m0"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{c.Stored, c.Other}));
    fs::remove(P(c.Other));
  }
}

timespec AccessTime(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_atim;
}

// An access time a day and more in the past, which every read updates where
// the file system keeps access times at all.
void SetOldAccessTime(const fs::path& file) {
  const timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}};  // 2000-01-01
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

TEST_F(Selection, ReadingASourceKeepsItsAccessTime) {
  WriteFileBytes(P("probe.txt"), "probe");
  SetOldAccessTime(P("probe.txt"));
  (void)ReadFileBytes(P("probe.txt"));
  if (AccessTime(P("probe.txt")).tv_sec == 946684800) GTEST_SKIP() << "this file system keeps no access times";
  fs::remove(P("probe.txt"));

  WriteFileBytes(P("a.txt"), std::string(5000, 'a'));
  SetOldAccessTime(P("a.txt"));
  const RunResult r = RunZoq({"a", "ARC"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(AccessTime(P("a.txt")).tv_sec, 946684800);
}

}  // namespace selection

// -------------------- files whose names no archive could give back

namespace unrestorable {

const std::string kBackslashReason = ": '\\' separates directories in an archive\n";
const std::string kColonReason = ": ':' is refused on extraction\n";

// Files that "x" could not restore under their names are left out, each with
// its line where the scan meets it, among the "Adding" lines at every thread
// count (the scan runs ahead of the writer with more than one); the archive
// holds the rest and the run ends with exit code 1. A name with a control
// byte is restored by "x" (shown as '?'), so it is stored.
class ParallelUnrestorableNames : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("ZOQ32_THREADS", GetParam(), 1);
    Put("a.txt", "alpha");
    Put("back\\slash.txt", "a backslash in the file's own name");
    Put("odd\\dir/d.txt", "below a directory with a backslash");
    Put("sub/c.txt", "charlie");
    Put("tab\tname.txt", "tab");
    Put("x:y.txt", "a colon");
  }
  void TearDown() override { unsetenv("ZOQ32_THREADS"); }
  void Put(const std::string& name, const std::string& data) {
    fs::create_directories(P(name).parent_path());
    WriteFileBytes(P(name), data);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }
  RunResult Zoq(const std::vector<std::string>& args) const { return RunZoq(args, dir.Path()); }
  static std::string Skipped(const std::string& name, const std::string& reason) { return "Skipping " + name + reason; }

  TempDir dir;
};

TEST_P(ParallelUnrestorableNames, AreSkippedInScanOrderAndTheRunEndsWithCode1) {
  const RunResult created = Zoq({"a", "ARC", "-r", "-m0"});
  EXPECT_EQ(created.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("a.txt", 5) +
                             Skipped("back\\slash.txt", kBackslashReason) +
                             Skipped("odd\\dir\\d.txt", kBackslashReason) + CreateLine("sub\\c.txt", 7) +
                             CreateLine("tab?name.txt", 3) + Skipped("x:y.txt", kColonReason) + Totals(3, 15, 15));
  EXPECT_EQ(created.ExitCode, 1);
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  EXPECT_EQ(ItemNames(P("ARC.ZOQ")), (std::vector<std::string>{"a.txt", "sub\\c.txt", "tab\tname.txt"}));

  // What was stored comes back whole.
  fs::create_directory(P("out"));
  const RunResult x = RunZoq({"x", "../ARC"}, P("out"));
  EXPECT_EQ(x.ExitCode, 0) << x.Out;
  EXPECT_EQ(ReadFileBytes(P("out/a.txt")), "alpha");
  EXPECT_EQ(ReadFileBytes(P("out/sub/c.txt")), "charlie");
  EXPECT_EQ(ReadFileBytes(P("out/tab\tname.txt")), "tab");
  fs::remove_all(P("out"));

  // An update says the same, and still replaces the archive.
  Put("a.txt", "alpha, again");
  const RunResult updated = Zoq({"a", "ARC", "-r", "-m0"});
  EXPECT_EQ(updated.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("a.txt", 12) +
                             Skipped("back\\slash.txt", kBackslashReason) +
                             Skipped("odd\\dir\\d.txt", kBackslashReason) + UpdateLine("sub\\c.txt", 7) +
                             UpdateLine("tab?name.txt", 3) + Skipped("x:y.txt", kColonReason) + "  3 file(s)");
  EXPECT_EQ(updated.ExitCode, 1);
  EXPECT_EQ(ItemNames(P("ARC.ZOQ")), (std::vector<std::string>{"a.txt", "sub\\c.txt", "tab\tname.txt"}));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

TEST_P(ParallelUnrestorableNames, NothingElseToAddLeavesNoArchive) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("a.txt", 5) +
                       Skipped("back\\slash.txt", kBackslashReason) + CreateLine("tab?name.txt", 3) +
                       Skipped("x:y.txt", kColonReason) + Totals(2, 8, 8));
  fs::remove(P("ARC.ZOQ"));
  fs::remove(P("a.txt"));
  fs::remove(P("tab\tname.txt"));
  const RunResult none = Zoq({"a", "ARC", "-m0", "*.txt"});
  EXPECT_EQ(none.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + Skipped("back\\slash.txt", kBackslashReason) +
                          Skipped("x:y.txt", kColonReason) + Totals(0, 0, 0));
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_FALSE(fs::exists(P("ARC.ZOQ")));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// An old item under a name that extraction refuses (from another program)
// is never taken for a file the scan adds again: it stays.
TEST_P(ParallelUnrestorableNames, AnOldItemUnderSuchANameStays) {
  const Bytes old = {'o', 'l', 'd'};
  WriteFileBytes(P("ARC.ZOQ"), BuildArchive({{"x:y.txt", 0, 0, old, old}, {"a.txt", 0, 0, old, old}}));
  const RunResult r = Zoq({"a", "ARC", "-m0", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("a.txt", 5) +
                       Skipped("back\\slash.txt", kBackslashReason) + UpdateLine("tab?name.txt", 3) +
                       Skipped("x:y.txt", kColonReason) + "  2 file(s)");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ItemNames(P("ARC.ZOQ")), (std::vector<std::string>{"x:y.txt", "a.txt", "tab\tname.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelUnrestorableNames, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("Threads") + info.param;
                         });

}  // namespace unrestorable

}  // namespace
