// "a", "t", "x" and "e" through the binary: the exact console text, the exit
// code, and what ends up in the archive and on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveSamples.h"
#include "ConsoleText.h"
#include "archive/ArchiveReader.h"
#include "support/RunBinary.h"

namespace fs = std::filesystem;

namespace {

struct StoredItem {
  std::string Name;
  std::string Data;
  std::uint16_t Flags;
  bool operator==(const StoredItem&) const = default;
};

// The items of an archive as the reader sees them (stored data only).
std::vector<StoredItem> ReadItems(const fs::path& archive) {
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, archive.string());
  std::vector<StoredItem> items;
  while (reader.NextItem() != 0) {
    std::string data(reader.PackedSize(), '\0');
    reader.ReadBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
    items.push_back({reader.Name(), data, reader.Header().ItemFlags});
  }
  return items;
}

class AddExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("a.txt", "hello");
    Put("c.doc", "document");
    Put("empty.txt", "");
    Put("sub/b.txt", "in a subdirectory");
  }
  void Put(const std::string& name, const std::string& data) {
    WriteFileBytes(dir.Path() / name, data);
    SetWriteTime(dir.Path() / name, Utc(1997, 8, 1, 14, 5));
  }
  RunResult Zoq(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunZoq(args, dir.Path(), input);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
};

TEST_F(AddExtractTest, TheLineOfOneAddedFile) {
  // Adding a 5-byte file, column by column: text padded to 75, back to column
  // 53, original size, running percentage, packed size over it, ratio.
  EXPECT_EQ(CreateLine("a.txt", 5), "Adding a.txt" + std::string(63, ' ') + std::string(22, '\b') +
                                        "         5 100%\b\b\b\b         5 100%\n");
}

TEST_F(AddExtractTest, CreateAddsTheTopLevelFiles) {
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

TEST_F(AddExtractTest, NamesArePrintedAsTheyStand) {
  fs::remove_all(P("sub"));
  for (const char* name : {"a.txt", "c.doc", "empty.txt"}) fs::remove(P(name));
  Put("100%s %d.txt", "percent");
  const RunResult r = Zoq({"a", "ARC", "-m0"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("100%s %d.txt", 7) + Totals(1, 7, 7));
  const RunResult l = Zoq({"l", "ARC"});
  EXPECT_NE(l.Out.find("\n100%s %d.txt          7          7  100% 1997-08-01 14:05 ....A  0\n"), std::string::npos);
}

TEST_F(AddExtractTest, CreateWithRecursionAndMasks) {
  const RunResult r = Zoq({"a", "ARC", "-r", "-m0", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + CreateLine("a.txt", 5) +
                       CreateLine("empty.txt", 0) + CreateLine("sub\\b.txt", 17) + Totals(3, 22, 22));
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(AddExtractTest, CreateThatFindsNothingLeavesNoArchive) {
  const RunResult r = Zoq({"a", "ARC", "*.XYZ"});
  EXPECT_EQ(r.Out, Banner() + "\nCreating archive : ARC.ZOQ\n" + Totals(0, 0, 0));
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(fs::exists(P("ARC.ZOQ")));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

TEST_F(AddExtractTest, TestSaysOkForEveryItem) {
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

class ExtractTest : public AddExtractTest {
 protected:
  void SetUp() override {
    AddExtractTest::SetUp();
    ASSERT_EQ(Zoq({"a", "ARC", "-r", "-m0"}).ExitCode, 0);
    fs::create_directory(P("w"));
    fs::copy_file(P("ARC.ZOQ"), P("w/ARC.ZOQ"));
  }
  RunResult InW(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunZoq(args, P("w"), input);
  }
  void ExpectFile(const std::string& name, const std::string& data) const {
    ASSERT_TRUE(fs::exists(P(name))) << name;
    EXPECT_EQ(ReadFileBytes(P(name)), data) << name;
    EXPECT_EQ(fs::last_write_time(P(name)), std::chrono::file_clock::from_sys(Utc(1997, 8, 1, 14, 5))) << name;
  }
};

TEST_F(ExtractTest, FullPathsCreateTheDirectories) {
  const RunResult x = InW({"x", "ARC"});
  EXPECT_EQ(x.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Extracting a.txt", 5) +
                       ItemLine("Extracting c.doc", 8) + ItemLine("Extracting empty.txt", 0) + "Creating sub\n" +
                       ItemLine("Extracting sub\\b.txt", 17) + Totals(4, 30, 30));
  EXPECT_EQ(x.ExitCode, 0);
  ExpectFile("w/a.txt", "hello");
  ExpectFile("w/empty.txt", "");
  ExpectFile("w/sub/b.txt", "in a subdirectory");
}

TEST_F(ExtractTest, NamePartsGoIntoOneDirectory) {
  const RunResult e = InW({"e", "ARC", "*.txt"});
  EXPECT_EQ(e.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Extracting a.txt", 5) +
                       ItemLine("Extracting empty.txt", 0) + ItemLine("Extracting b.txt", 17) + Totals(3, 22, 22));
  ExpectFile("w/b.txt", "in a subdirectory");
  EXPECT_FALSE(fs::exists(P("w/sub")));
}

TEST_F(ExtractTest, OutputDirectoryLevelsAreCreated) {
  const struct {
    const char* Switch;
    std::string Created;
    std::string Prefix;
  } cases[] = {
      {"-oout/deep", "Creating out\nCreating out/deep\n", "out/deep\\"},
      {"-oout/deep/", "Creating out\nCreating out/deep\n", "out/deep/"},
      {"-oout\\deep", "Creating out\nCreating out\\deep\n", "out\\deep\\"},
  };
  for (const auto& c : cases) {
    fs::remove_all(P("w/out"));
    const RunResult x = InW({"x", "ARC", c.Switch, "*.txt"});
    EXPECT_EQ(x.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Created +
                         ItemLine("Extracting " + c.Prefix + "a.txt", 5) +
                         ItemLine("Extracting " + c.Prefix + "empty.txt", 0) + "Creating " + c.Prefix + "sub\n" +
                         ItemLine("Extracting " + c.Prefix + "sub\\b.txt", 17) + Totals(3, 22, 22))
        << c.Switch;
    ExpectFile("w/out/deep/a.txt", "hello");
    ExpectFile("w/out/deep/sub/b.txt", "in a subdirectory");
  }
}

// The overwrite questions, answered on standard input.
struct DialogueCase {
  const char* Label;
  std::vector<std::string> Existing;  // files in w/ before the run ("old")
  std::string Input;
  std::string Expected;  // stdout after the archive line
  std::vector<std::pair<std::string, std::string>> Files;  // afterwards, in w/
  int ExitCode = 0;
};

const std::string kOverwrite = " is same or newer. Owerwrite  (y/n)?";
const std::string kNewName = "extract to a new filename  (y/n)?";

const std::vector<DialogueCase>& DialogueCases() {
  static const std::vector<DialogueCase> cases = {
      {"yes", {"a.txt"}, "y\n", "\na.txt" + kOverwrite + ItemLine("Extracting a.txt", 5) + Totals(1, 5, 5),
       {{"a.txt", "hello"}}},
      {"no, then a new name", {"a.txt"}, "n\ny\nB.TXT\n",
       "\na.txt" + kOverwrite + kNewName + "Enter new filename: " + ItemLine("Extracting a.txt to B.TXT", 5) +
           Totals(1, 5, 5),
       {{"a.txt", "old"}, {"B.TXT", "hello"}}},
      {"the new name exists too", {"a.txt", "B.TXT"}, "n y B.TXT y",
       "\na.txt" + kOverwrite + kNewName + "Enter new filename: \nB.TXT" + kOverwrite +
           ItemLine("Extracting a.txt to B.TXT", 5) + Totals(1, 5, 5),
       {{"a.txt", "old"}, {"B.TXT", "hello"}}},
      {"no and no", {"a.txt"}, "n\nn\n", "\na.txt" + kOverwrite + kNewName + Totals(0, 0, 0), {{"a.txt", "old"}}},
      {"input ended", {"a.txt"}, "", "\na.txt" + kOverwrite + kNewName + Totals(0, 0, 0), {{"a.txt", "old"}}},
      {"yes means only Y", {"a.txt"}, "yes\nN\n", "\na.txt" + kOverwrite + kNewName + Totals(0, 0, 0),
       {{"a.txt", "old"}}},
      {"a typed name too long", {"a.txt"}, "n y " + std::string(260, 'N'),
       "\na.txt" + kOverwrite + kNewName + "Enter new filename: " +
           "\nError:\nA file name may have at most 259 characters",
       {{"a.txt", "old"}}, 1},
  };
  return cases;
}

class DialogueTest : public ExtractTest, public ::testing::WithParamInterface<int> {};

TEST_P(DialogueTest, Answers) {
  const DialogueCase& c = DialogueCases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.Label);
  for (const std::string& name : c.Existing) WriteFileBytes(P("w/" + name), "old");
  const RunResult e = InW({"e", "ARC", "a.txt"}, c.Input);
  EXPECT_EQ(e.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Expected);
  EXPECT_EQ(e.ExitCode, c.ExitCode);
  for (const auto& [name, data] : c.Files) EXPECT_EQ(ReadFileBytes(P("w/" + name)), data) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogueTest, ::testing::Range(0, 7));

TEST_F(ExtractTest, AnswerAllAnswersEveryLaterQuestion) {
  for (const char* name : {"a.txt", "c.doc", "empty.txt"}) WriteFileBytes(P("w/" + std::string(name)), "old");
  const RunResult e = InW({"e", "ARC"}, "a\n");
  EXPECT_EQ(e.Out, Banner() + "Processing archive: ARC.ZOQ\n" + "\na.txt" + kOverwrite +
                       ItemLine("Extracting a.txt", 5) + "\nc.doc" + kOverwrite + "Y\n" +
                       ItemLine("Extracting c.doc", 8) + "\nempty.txt" + kOverwrite + "Y\n" +
                       ItemLine("Extracting empty.txt", 0) + ItemLine("Extracting b.txt", 17) + Totals(4, 30, 30));
  ExpectFile("w/c.doc", "document");
  ExpectFile("w/empty.txt", "");
}

TEST_F(ExtractTest, AssumeYesReplacesAReadOnlyFileWithoutAQuestion) {
  WriteFileBytes(P("w/a.txt"), "an older and longer text");
  fs::permissions(P("w/a.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const RunResult e = InW({"e", "ARC", "a.txt", "-y"});
  EXPECT_EQ(e.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Extracting a.txt", 5) + Totals(1, 5, 5));
  ExpectFile("w/a.txt", "hello");
}

TEST_F(ExtractTest, ATargetThatCannotBeOpenedIsNamed) {
  fs::create_directory(P("w/a.txt"));
  const RunResult e = InW({"e", "ARC", "a.txt", "-y"});
  EXPECT_EQ(e.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ReportLine("Extracting a.txt") + kColumnReturn +
                       SizeColumn(5) + SizeColumn(5) + "\nError:\nCan not open a.txt");
  EXPECT_EQ(e.ExitCode, 1);
}

TEST(ExtractNames, UnsafeNamesAreSkippedAndNamed) {
  TempDir dir;
  fs::create_directories(dir.Path() / "top/work");
  const fs::path work = dir.Path() / "top/work";
  WriteCraftedArchive(work / "ARC.ZOQ", {{"..\\up.txt", StoredHeader("1"), "1"},
                                         {"a/../../slash.txt", StoredHeader("2"), "2"},
                                         {"\\root.txt", StoredHeader("3"), "3"},
                                         {"/zoq32-escape-test.txt", StoredHeader("4"), "4"},
                                         {"C:drive.txt", StoredHeader("5"), "5"},
                                         {"ok.txt", StoredHeader("7"), "7"}});
  const RunResult x = RunZoq({"x", "ARC"}, work);
  EXPECT_EQ(x.Out, Banner() + "Processing archive: ARC.ZOQ\n" +
                       "Skipping ..\\up.txt: not a safe relative path\n"
                       "Skipping a/../../slash.txt: not a safe relative path\n"
                       "Skipping \\root.txt: not a safe relative path\n"
                       "Skipping /zoq32-escape-test.txt: not a safe relative path\n"
                       "Skipping C:drive.txt: not a safe relative path\n" +
                       ItemLine("Extracting ok.txt", 1) + Totals(1, 1, 1));
  // The rest is extracted, but the run tells that something was left out.
  EXPECT_EQ(x.ExitCode, 1);
  EXPECT_FALSE(fs::exists(dir.Path() / "top/up.txt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "slash.txt"));
  EXPECT_FALSE(fs::exists("/zoq32-escape-test.txt"));
  EXPECT_FALSE(fs::exists(work / "a"));
  // Only the name parts are used by "e": they are plain names.
  const RunResult e = RunZoq({"e", "ARC", "*.txt"}, work);
  EXPECT_EQ(e.ExitCode, 1);  // "C:drive.txt" is no plain name
  EXPECT_EQ(ReadFileBytes(work / "slash.txt"), "2");
  EXPECT_EQ(ReadFileBytes(work / "up.txt"), "1");
}

}  // namespace
