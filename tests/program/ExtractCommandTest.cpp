// "x" and "e" through the binary: the exact console text, the exit code,
// the questions answered on standard input, and what ends up on disk (also
// of an item that fails). Against what extraction may meet on disk: an item
// that fails (damaged, wrong password, full disk, killed run) never costs the
// user the file it was to replace and leaves no partial file; a symbolic link
// in the directory part of a stored name is never followed; control bytes of
// names never reach the console; and a run that left unsafe items out says
// so with its exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CommandFixtures.h"
#include "ConsoleText.h"
#include "archive/ArchiveReader.h"
#include "support/ArchiveSamples.h"
#include "support/PausedRun.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/TracedRun.h"

namespace fs = std::filesystem;

namespace {

class ExtractTest : public SmallTreeTest {
 protected:
  void SetUp() override {
    SmallTreeTest::SetUp();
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
  std::string Expected;                                    // stdout after the archive line
  std::vector<std::pair<std::string, std::string>> Files;  // afterwards, in w/
  int ExitCode = 0;
};

const std::string kOverwrite = " is same or newer. Owerwrite  (y/n)?";
const std::string kNewName = "extract to a new filename  (y/n)?";

const std::vector<DialogueCase>& DialogueCases() {
  static const std::vector<DialogueCase> cases = {
      {"yes",
       {"a.txt"},
       "y\n",
       "\na.txt" + kOverwrite + ItemLine("Extracting a.txt", 5) + Totals(1, 5, 5),
       {{"a.txt", "hello"}}},
      {"no, then a new name",
       {"a.txt"},
       "n\ny\nB.TXT\n",
       "\na.txt" + kOverwrite + kNewName + "Enter new filename: " + ItemLine("Extracting a.txt to B.TXT", 5) +
           Totals(1, 5, 5),
       {{"a.txt", "old"}, {"B.TXT", "hello"}}},
      {"the new name exists too",
       {"a.txt", "B.TXT"},
       "n y B.TXT y",
       "\na.txt" + kOverwrite + kNewName + "Enter new filename: \nB.TXT" + kOverwrite +
           ItemLine("Extracting a.txt to B.TXT", 5) + Totals(1, 5, 5),
       {{"a.txt", "old"}, {"B.TXT", "hello"}}},
      {"no and no", {"a.txt"}, "n\nn\n", "\na.txt" + kOverwrite + kNewName + Totals(0, 0, 0), {{"a.txt", "old"}}},
      {"input ended", {"a.txt"}, "", "\na.txt" + kOverwrite + kNewName + Totals(0, 0, 0), {{"a.txt", "old"}}},
      {"yes means only Y",
       {"a.txt"},
       "yes\nN\n",
       "\na.txt" + kOverwrite + kNewName + Totals(0, 0, 0),
       {{"a.txt", "old"}}},
      {"a typed name too long",
       {"a.txt"},
       "n y " + std::string(260, 'N'),
       "\na.txt" + kOverwrite + kNewName +
           "Enter new filename: " + "\nError:\nA file name may have at most 259 characters",
       {{"a.txt", "old"}},
       1},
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

// Answers at the second question; names with per cent signs.
namespace answers {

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
    {"AllAtTheSecondQuestion",
     "n a D.TXT",
     "\na.txt" + kOverwrite + kNewName + "Enter new filename: " + ItemLine("Extracting a.txt to D.TXT", 5) + "\nb.txt" +
         kOverwrite + "Y\n" + ItemLine("Extracting b.txt", 5) + "\nc.txt" + kOverwrite + "Y\n" +
         ItemLine("Extracting c.txt", 5) + Totals(3, 15, 15),
     {{"a.txt", "old"}, {"D.TXT", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}},
    // Answers are upper-cased; a skipped item does not end the run.
    {"UpperCaseAndSkips",
     "Y\nn\nN\nA\n",
     "\na.txt" + kOverwrite + ItemLine("Extracting a.txt", 5) + "\nb.txt" + kOverwrite + kNewName + "\nc.txt" +
         kOverwrite + ItemLine("Extracting c.txt", 5) + Totals(2, 10, 10),
     {{"a.txt", "new a"}, {"b.txt", "old"}, {"c.txt", "new c"}}},
    // Whatever is not Y or A is no, also after answers have run out.
    {"OtherWordsAreNo",
     "yes\nno\nok\n",
     "\na.txt" + kOverwrite + kNewName + "\nb.txt" + kOverwrite + kNewName + "\nc.txt" + kOverwrite + kNewName +
         Totals(0, 0, 0),
     {{"a.txt", "old"}, {"b.txt", "old"}, {"c.txt", "old"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.Label);
                         });

// ------------------------------------------ names with per cent signs

TEST(PercentNames, ArePrintedVerbatimInEveryLine) {
  TempDir dir;
  WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"%d\\%s.txt", "data"}, {"%n.txt", "more"}});
  WriteFileBytes(dir.Path() / "%n.txt", "old");
  const RunResult x = RunZoq({"x", "ARC"}, dir.Path(), "y\n");
  EXPECT_EQ(x.Out, Banner() + "Processing archive: ARC.ZOQ\n" + "Creating %d\n" + ItemLine("Extracting %d\\%s.txt", 4) +
                       "\n%n.txt" + kOverwrite + ItemLine("Extracting %n.txt", 4) + Totals(2, 8, 8));
  EXPECT_EQ(ReadFileBytes(dir.Path() / "%d" / "%s.txt"), "data");
  const RunResult d = RunZoq({"d", "ARC", "%S.TXT"}, dir.Path());
  EXPECT_EQ(d.Out,
            Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting %d\\%s.txt") + "  Ok\n" + "  1 file(s)");
}

// ------------------------------------------ names with pattern characters

// A stored '*' or '?' is a plain character: the question comes only when a
// file has exactly the name, never because another file matches it as a
// pattern.
TEST(PatternNames, AreAskedAboutOnlyWhenTheExactNameIsTaken) {
  const struct {
    const char* Item;
    std::vector<std::string> Existing;  // with the contents "old"
    bool Asked;
  } cases[] = {
      {"*", {"a.txt"}, false}, {"?.txt", {"b.txt"}, false},         {"*.*", {"c.doc"}, false},
      {"*", {"*"}, true},      {"?.txt", {"?.txt", "b.txt"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + (c.Asked ? ", taken" : ", not taken"));
    TempDir dir;
    WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{c.Item, "new"}});
    for (const std::string& name : c.Existing) WriteFileBytes(dir.Path() / name, "old");
    const RunResult r = RunZoq({"x", "ARC"}, dir.Path(), "y\n");
    std::string question;
    if (c.Asked) question.append("\n").append(c.Item).append(kOverwrite);
    EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + question +
                         ItemLine("Extracting " + std::string(c.Item), 3) + Totals(1, 3, 3));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path() / c.Item), "new");
    for (const std::string& name : c.Existing) {
      if (name == c.Item) continue;
      EXPECT_EQ(ReadFileBytes(dir.Path() / name), "old") << name;
    }
  }
}

}  // namespace answers

// What an item that fails to extract leaves on disk.
namespace failed_item {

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

TEST_F(DriverTest, OverwriteQuestionOnEndedInputAnswersNo) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  WriteFileBytes(At("a.txt"), "local");
  const RunResult result = Run({"e", "arc", "a.txt"});
  EXPECT_EQ(result.Out, kBanner + "Processing archive: arc.ZOQ\n" + "\na.txt" + " is same or newer. Owerwrite  (y/n)?" +
                            "extract to a new filename  (y/n)?" + Totals(0, 0, 0, "100%"));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(At("a.txt")), "local");
}

}  // namespace failed_item

// -------------------- what extraction meets on disk: old files, links, names

namespace on_disk {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// Deterministic bytes that no method shrinks much.
std::string Noise(std::size_t size, unsigned seed) {
  std::string out;
  unsigned x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>(x >> 23);
  }
  return out;
}

std::string LsLink(const fs::path& path) { return fs::is_symlink(path) ? fs::read_symlink(path).string() : ""; }

// ------------------------------------------------ a failed item keeps the old file

constexpr const char* kOld = "the user's own file, not to be lost\n";

struct FailedItemCase {
  const char* Label;
  // Writes ARC.ZOQ into `dir` (the extraction directory); `work` is a
  // scratch directory beside it.
  std::function<void(const fs::path& dir, const fs::path& work)> MakeArchive;
  std::vector<std::string> Switches;
  unsigned long long FileSizeLimit;  // 0: none
  int ExitCode;
  std::string Error;
};

void DamagedItem(const fs::path& dir, const fs::path&) {
  ItemHeader h = StoredHeader("new contents\n");
  h.FileCrc ^= 1;
  WriteCraftedArchive(dir / "ARC.ZOQ", {{"a.txt", h, "new contents\n"}});
}

void GarbledItem(const fs::path& /*dir*/, const fs::path& work) {
  WriteFileBytes(work / "a.txt", std::string(5000, 'z') + "garbled with a password\n");
  ASSERT_EQ(RunZoq({"a", "../OUT/ARC", "-m0", "-gSecret", "a.txt"}, work).ExitCode, 0);
}

void BigItem(const fs::path& dir, const fs::path&) {
  WriteSampleArchive(dir / "ARC.ZOQ", {{"a.txt", Noise(70000, 3)}});
}

void BadDictionaryItem(const fs::path& dir, const fs::path&) {
  ItemHeader h = StoredHeader("x");
  h.Method = 2;
  h.DictSizeKb = 3;
  WriteCraftedArchive(dir / "ARC.ZOQ", {{"a.txt", h, "x"}});
}

const FailedItemCase kFailedItemCases[] = {
    {"DamagedItem", DamagedItem, {}, 0, 4, "\nError:\nCRC error"},
    {"WrongPassword", GarbledItem, {"-gWrong"}, 0, 4, "\nError:\nCRC error"},
    {"FullDisk", BigItem, {}, 30000, 1, "\nError:\nCan not write a.txt"},
    {"BadDictSize", BadDictionaryItem, {}, 0, 1, "\nError:\nBad Dict Size"},
};

std::ostream& operator<<(std::ostream& out, const FailedItemCase& c) { return out << c.Label; }

struct Consent {
  const char* Label;
  std::vector<std::string> Switches;
  std::string Input;
};
std::ostream& operator<<(std::ostream& out, const Consent& c) { return out << c.Label; }
const Consent kConsents[] = {{"AssumeYes", {"-y"}, ""}, {"AnsweredYes", {}, "y\n"}};

class FailedItemOverOldFile : public ::testing::TestWithParam<std::tuple<FailedItemCase, Consent>> {};

TEST_P(FailedItemOverOldFile, KeepsTheFileItWasToReplaceAndLeavesNothingElse) {
  const auto& [c, consent] = GetParam();
  TempDir root;
  // Upper case: the archive name given to "a" below is upper-cased.
  const fs::path dir = root.Path() / "OUT";
  const fs::path work = root.Path() / "SRC";
  fs::create_directories(dir);
  fs::create_directories(work);
  c.MakeArchive(dir, work);
  WriteFileBytes(dir / "a.txt", kOld);
  fs::permissions(dir / "a.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  SetWriteTime(dir / "a.txt", Utc(2010, 5, 6, 7, 8));
  const auto before = fs::last_write_time(dir / "a.txt");

  std::vector<std::string> args = {"x", "ARC"};
  args.insert(args.end(), c.Switches.begin(), c.Switches.end());
  args.insert(args.end(), consent.Switches.begin(), consent.Switches.end());
  TracedRunOptions options;
  options.FileSizeLimit = c.FileSizeLimit;
  options.Input = consent.Input;
  const TracedRunResult r = RunTraced(Zoq32Binary(), args, dir, options);
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Out;
  EXPECT_TRUE(r.Out.size() >= c.Error.size() && r.Out.substr(r.Out.size() - c.Error.size()) == c.Error) << r.Out;
  EXPECT_FALSE(Contains(r.Out, "  Ok")) << r.Out;

  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), kOld);
  EXPECT_EQ(fs::last_write_time(dir / "a.txt"), before);
  EXPECT_EQ(fs::status(dir / "a.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"ARC.ZOQ", "a.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Table, FailedItemOverOldFile,
                         ::testing::Combine(::testing::ValuesIn(kFailedItemCases), ::testing::ValuesIn(kConsents)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Label) + "_" + std::get<1>(info.param).Label;
                         });

// Where no file had the name, what was decoded stays for a damaged item, as
// far as it goes; an error that ends the run (a full disk) takes its partial
// file away.
TEST(FailedItemWithoutOldFile, KeepsADamagedItemsBytesButNoPartialFile) {
  TempDir root;
  const fs::path dir = root.Path();
  DamagedItem(dir, dir);
  RunResult r = RunZoq({"x", "ARC"}, dir);
  EXPECT_EQ(r.ExitCode, 4) << r.Out;
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "new contents\n");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"ARC.ZOQ", "a.txt"}));

  fs::remove(dir / "a.txt");
  BigItem(dir, dir);
  TracedRunOptions options;
  options.FileSizeLimit = 30000;
  const TracedRunResult full = RunTraced(Zoq32Binary(), {"x", "ARC"}, dir, options);
  EXPECT_EQ(full.ExitCode, 1) << full.Out;
  EXPECT_TRUE(Contains(full.Out, "\nError:\nCan not write a.txt")) << full.Out;
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"ARC.ZOQ"}));
}

// A good item takes the place of the old file (read-only too) in one step,
// with the item's contents, time and attributes.
TEST(GoodItem, ReplacesTheOldFileWithTheItemsTimesAndAttributes) {
  TempDir root;
  const fs::path dir = root.Path();
  ItemHeader h = StoredHeader("fresh\n", 0x21);
  h.LastWriteTime = FileTimeOf(2001, 2, 3, 4, 5);
  WriteCraftedArchive(dir / "ARC.ZOQ", {{"a.txt", h, "fresh\n"}});
  WriteFileBytes(dir / "a.txt", kOld);
  fs::permissions(dir / "a.txt", fs::perms::owner_read);
  const RunResult r = RunZoq({"x", "ARC", "-y"}, dir);
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Extracting a.txt", 6) + Totals(1, 6, 6));
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "fresh\n");
  EXPECT_EQ(fs::last_write_time(dir / "a.txt"), std::chrono::file_clock::from_sys(Utc(2001, 2, 3, 4, 5)));
  EXPECT_EQ(fs::status(dir / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"ARC.ZOQ", "a.txt"}));
}

// The new file of an item replaces an old file only once its data is on the
// disk: a sync comes right before that rename. A new name needs no wait, so
// the rename of an item no file had before follows its writes directly.
TEST(GoodItem, IsSyncedBeforeItReplacesAnOldFileOnly) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    TempDir root;
    const fs::path dir = root.Path();
    WriteSampleArchive(dir / "ARC.ZOQ", {{"old.txt", "replaces a file"}, {"new.txt", "takes a free name"}});
    WriteFileBytes(dir / "old.txt", kOld);
    setenv("ZOQ32_THREADS", threads, 1);
    const TracedRunResult r = RunTraced(Zoq32Binary(), {"x", "ARC", "-y"}, dir, {});
    unsetenv("ZOQ32_THREADS");
    ASSERT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_EQ(ReadFileBytes(dir / "old.txt"), "replaces a file");
    const std::vector<std::string>& calls = r.ChangeCalls;
    const auto rename = [&](const std::string& name) {
      return std::find(calls.begin(), calls.end(), "rename " + name) - calls.begin();
    };
    const std::ptrdiff_t replacing = rename("old.txt");
    const std::ptrdiff_t taking = rename("new.txt");
    ASSERT_LT(replacing, static_cast<std::ptrdiff_t>(calls.size()));
    ASSERT_LT(taking, static_cast<std::ptrdiff_t>(calls.size()));
    ASSERT_GT(replacing, 0);
    EXPECT_EQ(calls[static_cast<std::size_t>(replacing - 1)], "sync");
    EXPECT_EQ(calls[static_cast<std::size_t>(taking - 1)], "write");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sync"), 1);
  }
}

// Killed before each change it makes (as an interrupt would stop it): the
// user's file is at every point either the old one or the complete new one,
// and never anything in between. (Until the run removes its temporary file
// on a signal, a killed run may leave that behind, never under an item's
// name; the same command run again completes.)
TEST(KilledExtract, TheOldFileIsWholeAtEveryPoint) {
  TempDir root;
  const fs::path start = root.Path() / "start";
  fs::create_directories(start);
  const std::string fresh = Noise(150000, 5);
  WriteSampleArchive(start / "ARC.ZOQ", {{"a.txt", fresh}, {"b.txt", "second\n"}});
  WriteFileBytes(start / "a.txt", kOld);
  const std::vector<std::string> args = {"x", "ARC", "-y"};

  const fs::path reference = root.Path() / "reference";
  fs::copy(start, reference, fs::copy_options::recursive);
  const TracedRunResult full = RunTraced(Zoq32Binary(), args, reference, {});
  ASSERT_EQ(full.ExitCode, 0) << full.Out;
  ASSERT_EQ(ReadFileBytes(reference / "a.txt"), fresh);
  ASSERT_GT(full.Changes, 3);

  for (int k = 1; k <= full.Changes; ++k) {
    SCOPED_TRACE("killed before change " + std::to_string(k) + " of " + std::to_string(full.Changes));
    const fs::path dir = root.Path() / ("run" + std::to_string(k));
    fs::copy(start, dir, fs::copy_options::recursive);
    TracedRunOptions options;
    options.BeforeChange = [k](int change) { return change == k; };
    const TracedRunResult killed = RunTraced(Zoq32Binary(), args, dir, options);
    ASSERT_TRUE(killed.Killed);
    const std::string now = ReadFileBytes(dir / "a.txt");
    EXPECT_TRUE(now == kOld || now == fresh) << "a.txt holds " << now.size() << " bytes of neither";
    if (fs::exists(dir / "b.txt")) {
      EXPECT_EQ(ReadFileBytes(dir / "b.txt"), "second\n");
    }
    for (const std::string& name : Entries(dir)) {
      EXPECT_TRUE(name == "ARC.ZOQ" || name == "a.txt" || name == "b.txt" || Contains(name, ":")) << name;
    }
    const RunResult again = RunZoq(args, dir);
    EXPECT_EQ(again.ExitCode, 0) << again.Out;
    EXPECT_EQ(ReadFileBytes(dir / "a.txt"), fresh);
    fs::remove_all(dir);
  }
}

// An interrupt while the item's new file exists (decoded, not yet in place)
// removes it and ends the run with the signal; the old file stays whole.
TEST(InterruptedExtract, RemovesTheNewFileAndKeepsTheOldOne) {
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  for (const int signal : kSignals) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    TempDir dir;
    WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"a.txt", Noise(150000, 7)}});
    WriteFileBytes(dir.Path() / "a.txt", kOld);
    PausedRun run({"x", "ARC", "-y"}, dir.Path(), "extract");
    ASSERT_TRUE(run.WaitUntilPaused());
    ASSERT_EQ(Entries(dir.Path()).size(), 3u) << "the new file exists beside the old one";
    run.Send(signal);
    const PausedRunResult done = run.Finish();
    EXPECT_EQ(done.Signal, signal) << done.Out;
    EXPECT_EQ(ReadFileBytes(dir.Path() / "a.txt"), kOld);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"ARC.ZOQ", "a.txt"}));
  }
}

// An interrupt at a later item removes that item's new file alone: the files
// of the items before it (each registered for removal while it was made, and
// no longer once it had its name) stay whole, as does the old file.
TEST(InterruptedExtract, AtALaterItemRemovesOnlyThatItemsNewFile) {
  for (const char* threads : {"1", "4"}) {
    for (const int item : {2, 3}) {
      SCOPED_TRACE(std::string("threads ") + threads + ", item " + std::to_string(item));
      TempDir dir;
      const std::vector<SampleItem> items = {{"a.txt", "first\n"}, {"b.txt", "second\n"}, {"c.txt", "third\n"}};
      WriteSampleArchive(dir.Path() / "ARC.ZOQ", items);
      const std::string old = items[static_cast<std::size_t>(item - 1)].Name;
      WriteFileBytes(dir.Path() / old, kOld);
      setenv("ZOQ32_THREADS", threads, 1);
      PausedRun run({"x", "ARC", "-y"}, dir.Path(), "extract");
      unsetenv("ZOQ32_THREADS");
      for (int reached = 1; reached < item; ++reached) {
        ASSERT_TRUE(run.WaitUntilPaused());
        run.Resume();
      }
      ASSERT_TRUE(run.WaitUntilPaused());
      run.Send(SIGINT);
      const PausedRunResult done = run.Finish();
      EXPECT_EQ(done.Signal, SIGINT) << done.Out;
      std::set<std::string> expected = {"ARC.ZOQ", old};
      for (int before = 0; before < item - 1; ++before) {
        const SampleItem& kept = items[static_cast<std::size_t>(before)];
        expected.insert(kept.Name);
        EXPECT_EQ(ReadFileBytes(dir.Path() / kept.Name), kept.Data);
      }
      EXPECT_EQ(ReadFileBytes(dir.Path() / old), kOld);
      EXPECT_EQ(Entries(dir.Path()), expected);
    }
  }
}

// ------------------------------------------------ names too long

// A stored name of `length` bytes in levels of at most `level` bytes (each
// level its own letter), '\' between them.
std::string NameOfLength(std::size_t length, std::size_t level) {
  std::string name;
  for (char letter = 'a'; name.size() < length; letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1)) {
    if (!name.empty()) name += '\\';
    name.append(std::min(level, length - name.size()), letter);
  }
  // A separator at the very end gets the last letter before it as its level.
  if (name.back() == '\\') std::swap(name[name.size() - 2], name.back());
  return name;
}

// The bytes of a file below `dir` by a relative path longer than the system
// takes in one call: each level is opened from the one above.
std::string ReadDeepFile(const fs::path& dir, const std::string& relative) {
  int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 0;
  for (std::size_t slash; at >= 0 && (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    const int next = openat(at, relative.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = next;
  }
  if (at < 0) return "(no such directory)";
  const int fd = openat(at, relative.substr(start).c_str(), O_RDONLY | O_CLOEXEC);
  close(at);
  if (fd < 0) return "(no such file)";
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

// "a\a\...": `levels` levels.
std::string Levels(std::size_t levels) {
  std::string name = "a";
  for (std::size_t i = 1; i < levels; ++i) name += "\\a";
  return name;
}

struct LongNameCase {
  const char* Label;
  std::string Name;
  std::vector<std::string> Switches;  // -o, or "e" for the command
  bool Skipped;
};

std::ostream& operator<<(std::ostream& out, const LongNameCase& c) { return out << c.Label; }

class LongNames : public ::testing::TestWithParam<LongNameCase> {};

// An output path beyond PATH_MAX bytes, of more than 255 levels, or with a
// level of more than 255 bytes is skipped before any directory is made, and
// the run goes on; below the limits every level is made and shown as ever.
TEST_P(LongNames, AreSkippedBeforeAnythingIsMadeAndTheRunGoesOn) {
  const LongNameCase& c = GetParam();
  TempDir root;
  const fs::path dir = root.Path();
  WriteSampleArchive(dir / "ARC.ZOQ", {{c.Name, "deep"}, {"ok.txt", "ok"}});
  const bool names = !c.Switches.empty() && c.Switches[0] == "e";
  std::vector<std::string> args = {names ? "e" : "x", "ARC"};
  if (!names) args.insert(args.end(), c.Switches.begin(), c.Switches.end());
  const std::string prefix = !names && !c.Switches.empty() ? c.Switches[0].substr(2) + "\\" : "";
  const RunResult r = RunZoq(args, dir);

  // The output directory is made for the first item that is not skipped.
  const std::string makeOut = prefix.empty() ? "" : "Creating " + prefix.substr(0, prefix.size() - 1) + "\n";
  std::string expected = Banner() + "Processing archive: ARC.ZOQ\n";
  const std::string output = prefix + (names ? std::string(GetFileNamePart(c.Name)) : c.Name);
  if (c.Skipped) {
    expected += "Skipping " + c.Name + ": name too long\n" + makeOut;
  } else {
    expected += makeOut;
    for (std::size_t i = prefix.size(); i < output.size(); ++i)
      if (output[i] == '\\') expected += "Creating " + output.substr(0, i) + "\n";
    expected += ItemLine("Extracting " + output, 4);
  }
  expected +=
      ItemLine("Extracting " + prefix + "ok.txt", 2) + Totals(c.Skipped ? 1 : 2, c.Skipped ? 2 : 6, c.Skipped ? 2 : 6);
  EXPECT_EQ(r.Out.size(), expected.size());
  EXPECT_TRUE(r.Out == expected) << r.Out.substr(0, 2000);
  EXPECT_EQ(r.ExitCode, c.Skipped ? 1 : 0);

  std::string path = output;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (c.Skipped) {
    // Nothing of the item: no directory, no file, no temporary file.
    const bool inOut = !prefix.empty();
    const std::set<std::string> wanted =
        inOut ? std::set<std::string>{"ok.txt"} : std::set<std::string>{"ARC.ZOQ", "ok.txt"};
    EXPECT_EQ(Entries(inOut ? dir / "OUT" : dir), wanted);
  } else {
    EXPECT_EQ(ReadDeepFile(dir, path), "deep");
  }
}

const LongNameCase kLongNameCases[] = {
    // 60 KB of name in 30,000 levels: one line, nothing made.
    {"ThirtyThousandLevels", Levels(30000) + "\\f.txt", {}, true},
    {"PathMaxLess1", NameOfLength(4095, 255), {}, false},
    {"PathMax", NameOfLength(4096, 255), {}, true},
    // The output directory is part of the output path.
    {"WithOutputDirectory", NameOfLength(4091, 255), {"-oOUT"}, false},
    {"WithOutputDirectoryAtPathMax", NameOfLength(4092, 255), {"-oOUT"}, true},
    {"Levels255", Levels(255), {}, false},
    {"Levels256", Levels(256), {}, true},
    {"OutputDirectoryAddsALevel", Levels(255), {"-oOUT"}, true},
    {"LevelOf255Bytes", std::string(255, 'd') + "\\" + std::string(255, 'f'), {}, false},
    {"DirectoryOf256Bytes", std::string(256, 'd') + "\\f.txt", {}, true},
    {"FileNameOf256Bytes", "d\\" + std::string(256, 'f'), {}, true},
    // "e" uses the last level only.
    {"NamePartOfThirtyThousandLevels", Levels(30000) + "\\f.txt", {"e"}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, LongNames, ::testing::ValuesIn(kLongNameCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// ------------------------------------------------ names Windows has no file for

// Device names, trailing dots and spaces and the characters Windows refuses
// are plain names here: extracted like any other (the Windows build skips
// them).
TEST(WindowsOnlyNames, AreExtractedHere) {
  const std::vector<std::string> names = {"CON", "aux.c", "Com1.txt", "a.", "b ", "nul\\in.txt", "lpt1 .x\\f<|>.txt"};
  TempDir root;
  std::vector<SampleItem> items;
  for (const std::string& name : names) items.push_back({name, "1"});
  WriteSampleArchive(root.Path() / "ARC.ZOQ", items);
  const RunResult r = RunZoq({"x", "ARC"}, root.Path());
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Extracting CON", 1) +
                       ItemLine("Extracting aux.c", 1) + ItemLine("Extracting Com1.txt", 1) +
                       ItemLine("Extracting a.", 1) + ItemLine("Extracting b ", 1) + "Creating nul\n" +
                       ItemLine("Extracting nul\\in.txt", 1) + "Creating lpt1 .x\n" +
                       ItemLine("Extracting lpt1 .x\\f<|>.txt", 1) + Totals(7, 7, 7));
  EXPECT_EQ(r.ExitCode, 0);
  for (std::string name : names) {
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(ReadFileBytes(root.Path() / name), "1") << name;
  }
}

// ------------------------------------------------ symbolic links

struct LinkCase {
  const char* Label;
  std::function<void(const fs::path& work, const fs::path& elsewhere)> Plant;
  std::vector<std::string> Switches;
  std::string Expected;  // the lines between "Processing" and the totals
  int ExitCode;
  std::vector<std::string> Written;  // below work, with the contents "evil"
};

const LinkCase kLinkCases[] = {
    {"FirstLevel",
     [](const fs::path& w, const fs::path& e) { fs::create_directory_symlink(e, w / "link"); },
     {},
     "Skipping link\\evil.txt: path goes through a symbolic link\n",
     1,
     {}},
    {"DeeperLevel",
     [](const fs::path& w, const fs::path& e) {
       fs::create_directories(w / "a");
       fs::create_directory_symlink(e, w / "a" / "link");
     },
     {},
     "Skipping a\\link\\evil.txt: path goes through a symbolic link\n",
     1,
     {}},
    {"BelowTheOutputDirectory",
     [](const fs::path& w, const fs::path& e) {
       fs::create_directories(w / "OUT");
       fs::create_directory_symlink(e, w / "OUT" / "link");
     },
     {"-oOUT"},
     "Skipping link\\evil.txt: path goes through a symbolic link\n",
     1,
     {}},
    {"DanglingLink",
     [](const fs::path& w, const fs::path& e) { fs::create_directory_symlink(e / "none", w / "link"); },
     {},
     "Skipping link\\evil.txt: path goes through a symbolic link\n",
     1,
     {}},
    // The output directory is the user's choice: it may itself be a link.
    {"OutputDirectoryIsALink",
     [](const fs::path& w, const fs::path& e) {
       (void)e;
       fs::create_directories(w / "real" / "link");
       fs::create_directory_symlink(w / "real", w / "OUT");
     },
     {"-oOUT"},
     ReportLine("Extracting OUT\\link\\evil.txt") + kColumnReturn + SizeColumn(4) + SizeColumn(4) + ExtractProgress(4) +
         "  Ok\n",
     0,
     {"real/link/evil.txt"}},
};

std::ostream& operator<<(std::ostream& out, const LinkCase& c) { return out << c.Label; }

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, ALinkInTheStoredPathIsNeverFollowed) {
  const LinkCase& c = GetParam();
  TempDir root;
  const fs::path work = root.Path() / "work";
  const fs::path elsewhere = root.Path() / "elsewhere";
  fs::create_directories(work);
  fs::create_directories(elsewhere);
  c.Plant(work, elsewhere);
  std::vector<std::string> args = {"x", "ARC", "*.txt"};
  args.insert(args.end(), c.Switches.begin(), c.Switches.end());
  // Only the item the case is about, and the plain one after it.
  const std::string item = std::string(c.Label) == "DeeperLevel" ? "a\\link\\evil.txt" : "link\\evil.txt";
  WriteSampleArchive(work / "ARC.ZOQ", {{item, "evil"}, {"ok.txt", "ok"}});
  const RunResult r = RunZoq(args, work);
  const std::string okLine = ItemLine(std::string("Extracting ") + (c.Switches.empty() ? "" : "OUT\\") + "ok.txt", 2);
  const std::uint32_t count = c.ExitCode == 0 ? 2 : 1;
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Expected + okLine +
                       Totals(count, 2 + (count - 1) * 4, 2 + (count - 1) * 4));
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  for (const std::string& written : c.Written) EXPECT_EQ(ReadFileBytes(work / written), "evil");
}

INSTANTIATE_TEST_SUITE_P(Table, Links, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// A directory level that an earlier item entered is swapped for a link while
// the run stands at an item's file (renamed away, the link put at its name):
// a level the run still holds is the directory entered, so later items go
// there and never through the link; a level it made and has left is entered
// again by name, where the link is found and the item skipped.
struct SwapCase {
  const char* Label;
  std::vector<SampleItem> Items;
  int SwapAt;            // at the pause of this item (from 1)
  const char* Swapped;   // the level, below the work directory
  std::string Expected;  // the lines between "Processing" and the totals
  int ExitCode;
  std::uint32_t Count;
  std::vector<std::pair<std::string, std::string>> Written;  // below the work directory
};

const SwapCase kSwapCases[] = {
    {"the same directory next",
     {{"d\\a.txt", "one"}, {"d\\b.txt", "two"}},
     1,
     "d",
     "Creating d\n" + ItemLine("Extracting d\\a.txt", 3) + ItemLine("Extracting d\\b.txt", 3),
     0,
     2,
     {{"moved/a.txt", "one"}, {"moved/b.txt", "two"}}},
    {"a deeper level",
     {{"d\\e\\a.txt", "one"}, {"d\\e\\b.txt", "two"}},
     1,
     "d/e",
     "Creating d\nCreating d\\e\n" + ItemLine("Extracting d\\e\\a.txt", 3) + ItemLine("Extracting d\\e\\b.txt", 3),
     0,
     2,
     {{"d/moved/a.txt", "one"}, {"d/moved/b.txt", "two"}}},
    {"a new level below the swapped one",
     {{"d\\a.txt", "one"}, {"d\\f\\b.txt", "two"}},
     1,
     "d",
     "Creating d\n" + ItemLine("Extracting d\\a.txt", 3) + "Creating d\\f\n" + ItemLine("Extracting d\\f\\b.txt", 3),
     0,
     2,
     {{"moved/a.txt", "one"}, {"moved/f/b.txt", "two"}}},
    {"a level made earlier and left",
     {{"d\\a.txt", "one"}, {"e\\b.txt", "two"}, {"d\\c.txt", "evil"}},
     2,
     "d",
     "Creating d\n" + ItemLine("Extracting d\\a.txt", 3) + "Creating e\n" + ItemLine("Extracting e\\b.txt", 3) +
         "Skipping d\\c.txt: path goes through a symbolic link\n",
     1,
     2,
     {{"moved/a.txt", "one"}, {"e/b.txt", "two"}}},
};

std::ostream& operator<<(std::ostream& out, const SwapCase& c) { return out << c.Label; }

class SwappedLevel : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwappedLevel, BetweenTwoItemsCarriesNoFileThroughTheLink) {
  const SwapCase& c = GetParam();
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    TempDir root;
    const fs::path work = root.Path() / "work";
    const fs::path elsewhere = root.Path() / "elsewhere";
    fs::create_directories(work);
    fs::create_directories(elsewhere);
    WriteSampleArchive(work / "ARC.ZOQ", c.Items);
    setenv("ZOQ32_THREADS", threads, 1);
    PausedRun run({"x", "ARC", "-y"}, work, "extract");
    unsetenv("ZOQ32_THREADS");
    for (int item = 1; run.WaitUntilPaused(); ++item) {
      if (item == c.SwapAt) {
        const fs::path level = work / c.Swapped;
        fs::rename(level, level.parent_path() / "moved");
        fs::create_directory_symlink(elsewhere, level);
      }
      run.Resume();
    }
    const PausedRunResult done = run.Finish();
    std::uint32_t size = 0;
    for (const auto& [name, data] : c.Written) size += static_cast<std::uint32_t>(data.size());
    EXPECT_EQ(done.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Expected + Totals(c.Count, size, size));
    EXPECT_EQ(done.ExitCode, c.ExitCode);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    for (const auto& [name, data] : c.Written) EXPECT_EQ(ReadFileBytes(work / name), data) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedLevel, ::testing::ValuesIn(kSwapCases), [](const auto& info) {
  std::string name = info.param.Label;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

// A link at the file's own name is replaced, never written through, whether
// the item is good (the link gives way to the file) or fails (the link stays).
TEST(LinkAtTheName, IsReplacedNotWrittenThrough) {
  const struct {
    const char* Label;
    bool Damaged;
    int ExitCode;
  } cases[] = {{"good item", false, 0}, {"damaged item", true, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir root;
    const fs::path work = root.Path() / "work";
    fs::create_directories(work);
    WriteFileBytes(root.Path() / "victim.txt", "victim");
    fs::create_symlink(root.Path() / "victim.txt", work / "a.txt");
    ItemHeader h = StoredHeader("item");
    if (c.Damaged) h.FileCrc ^= 1;
    WriteCraftedArchive(work / "ARC.ZOQ", {{"a.txt", h, "item"}});
    const RunResult r = RunZoq({"x", "ARC", "-y"}, work);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Out;
    EXPECT_EQ(ReadFileBytes(root.Path() / "victim.txt"), "victim");
    if (c.Damaged) {
      EXPECT_EQ(LsLink(work / "a.txt"), (root.Path() / "victim.txt").string());
    } else {
      EXPECT_FALSE(fs::is_symlink(work / "a.txt"));
      EXPECT_EQ(ReadFileBytes(work / "a.txt"), "item");
    }
    EXPECT_EQ(Entries(work), (std::set<std::string>{"ARC.ZOQ", "a.txt"}));
  }
}

// ------------------------------------------------ control bytes in names

// Every byte below 0x20 and 0x7F of a name shows as '?'; the file keeps the
// real name. The only control bytes left on the console are the program's own
// line breaks and backspaces.
TEST(ControlBytes, NeverReachTheConsole) {
  // Upper case, so that the mask "T*.TXT" (masks are upper-cased) finds it.
  const std::string evil = "T\x1b]0;TITLE\x07\x1b[2J\rFAKE\x7f.TXT";
  const std::string shown = "T?]0;TITLE??[2J?FAKE?.TXT";
  const std::string utf8 =
      "gr\xc3\xbc\xc3\x9f"
      "e.txt";
  TempDir root;
  const fs::path work = root.Path();
  WriteSampleArchive(work / "ARC.ZOQ", {{evil, "1"}, {utf8, "2"}, {"..\\\x1b[2J", "3"}});
  const auto onlyOwnControls = [](const std::string& out) {
    return std::none_of(out.begin(), out.end(), [](char ch) {
      const unsigned char b = static_cast<unsigned char>(ch);
      return (b < 0x20 && ch != '\n' && ch != '\b') || b == 0x7F;
    });
  };
  for (const char* command : {"l", "v", "t", "x"}) {
    SCOPED_TRACE(command);
    const RunResult r = RunZoq({command, "ARC"}, work);
    EXPECT_TRUE(onlyOwnControls(r.Out)) << r.Out;
    EXPECT_TRUE(Contains(r.Out, shown)) << r.Out;
    EXPECT_TRUE(Contains(r.Out, utf8)) << r.Out;
  }
  EXPECT_EQ(ReadFileBytes(work / evil), "1");
  EXPECT_EQ(ReadFileBytes(work / utf8), "2");
  // A stored one-byte item without times, after its name column.
  const std::string row = "         1          1  100%" + std::string(17, ' ') + " ....A  0\n";
  EXPECT_EQ(RunZoq({"l", "ARC"}, work).Out,
            Banner() +
                "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                "------------ ---------- ---------- ----- ---------------- ----- --\n" +
                shown + "\n             " + row + utf8 + std::string(13 - utf8.size(), ' ') + row + "?[2J" +
                std::string(9, ' ') + row +
                "------------ ---------- ---------- -----\n     3 files          3          3  100%\n");

  // The question, the skip line and the error line.
  const RunResult asked = RunZoq({"x", "ARC", "T*.TXT"}, work, "n\nn\n");
  EXPECT_EQ(asked.Out, Banner() + "Processing archive: ARC.ZOQ\n\n" + shown + " is same or newer. Owerwrite  (y/n)?" +
                           "extract to a new filename  (y/n)?" + Totals(0, 0, 0));
  const RunResult skipped = RunZoq({"x", "ARC"}, work);
  EXPECT_TRUE(Contains(skipped.Out, "Skipping ..\\?[2J: not a safe relative path\n")) << skipped.Out;
  fs::remove(work / evil);
  fs::create_directory(work / evil);
  const RunResult blocked = RunZoq({"x", "ARC", "-y", "T*.TXT"}, work);
  EXPECT_TRUE(Contains(blocked.Out, "\nError:\nCan not open " + shown)) << blocked.Out;
  EXPECT_TRUE(onlyOwnControls(blocked.Out)) << blocked.Out;
}

// The C1 controls and the bidirectional embeddings, overrides and isolates
// show as '?' too, as lone bytes and in UTF-8, also in a directory level; the
// list's name column is as wide as what it shows. Other UTF-8 and the high
// bytes of 8-bit code pages print as they are.
TEST(ControlBytes, C1AndBidirectionalControlsShowAsQuestionMarks) {
  const struct {
    std::string Stored;
    std::string Shown;
    std::string ShownBase;  // in the list's name column
  } items[] = {
      {"c1-\x9b"
       "31m.txt",
       "c1-?31m.txt", "c1-?31m.txt"},
      {"u-\xc2\x9b"
       "31m.txt",
       "u-?31m.txt", "u-?31m.txt"},
      {"rlo-\xe2\x80\xae"
       "fdp.exe",
       "rlo-?fdp.exe", "rlo-?fdp.exe"},
      {"dir\xe2\x81\xa6\\in.txt", "dir?\\in.txt", "in.txt"},
      {"gr\xc3\xbc\xc3\x9f"
       "e.txt",
       "gr\xc3\xbc\xc3\x9f"
       "e.txt",
       "gr\xc3\xbc\xc3\x9f"
       "e.txt"},
      {"oem-\xa0\xe1.txt", "oem-\xa0\xe1.txt", "oem-\xa0\xe1.txt"},
      {"..\\\xc2\x85", "..\\?", "?"},
  };
  TempDir root;
  const fs::path work = root.Path();
  std::vector<SampleItem> stored;
  for (const auto& item : items) stored.push_back({item.Stored, "1"});
  WriteSampleArchive(work / "ARC.ZOQ", stored);
  WriteFileBytes(work / items[2].Stored, "old");

  const std::string row = "         1          1  100%" + std::string(17, ' ') + " ....A  0\n";
  std::string list = Banner() +
                     "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                     "------------ ---------- ---------- ----- ---------------- ----- --\n";
  std::string test = Banner() + "Processing archive: ARC.ZOQ\n";
  std::string extract = test;
  for (const auto& item : items) {
    list += item.ShownBase + std::string(13 - item.ShownBase.size(), ' ') + row;
    test += ItemLine("Testing " + item.Shown, 1);
  }
  list += "------------ ---------- ---------- -----\n     7 files          7          7  100%\n";
  test += Totals(7, 7, 7);
  extract += ItemLine("Extracting " + items[0].Shown, 1) + ItemLine("Extracting " + items[1].Shown, 1) + "\n" +
             items[2].Shown + kOverwrite + ItemLine("Extracting " + items[2].Shown, 1) + "Creating dir?\n" +
             ItemLine("Extracting " + items[3].Shown, 1) + ItemLine("Extracting " + items[4].Shown, 1) +
             ItemLine("Extracting " + items[5].Shown, 1) + "Skipping " + items[6].Shown +
             ": not a safe relative path\n" + Totals(6, 6, 6);

  const RunResult l = RunZoq({"l", "ARC"}, work);
  EXPECT_EQ(l.Out, list);
  EXPECT_EQ(l.ExitCode, 0);
  const RunResult t = RunZoq({"t", "ARC"}, work);
  EXPECT_EQ(t.Out, test);
  EXPECT_EQ(t.ExitCode, 0);
  const RunResult x = RunZoq({"x", "ARC"}, work, "y\n");
  EXPECT_EQ(x.Out, extract);
  EXPECT_EQ(x.ExitCode, 1);
  // The files keep the real bytes of their names.
  for (std::size_t i = 0; i < 6; ++i) {
    std::string name = items[i].Stored;
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(ReadFileBytes(work / name), "1") << items[i].Shown;
  }
}

// ------------------------------------------------ the exit code of a run that left items out

TEST(SkippedItems, EndTheRunWithExitCode1UnlessACrcErrorCameFirst) {
  const struct {
    const char* Label;
    std::vector<CraftedItem> Items;
    bool PlantLink;
    std::string Input;
    int ExitCode;
    std::string End;
  } cases[] = {
      {"unsafe name",
       {{"..\\up.txt", StoredHeader("1"), "1"}, {"ok.txt", StoredHeader("2"), "2"}},
       false,
       "",
       1,
       Totals(1, 1, 1)},
      {"link",
       {{"link\\in.txt", StoredHeader("1"), "1"}, {"ok.txt", StoredHeader("2"), "2"}},
       true,
       "",
       1,
       Totals(1, 1, 1)},
      {"unsafe name, then a CRC error",
       {{"..\\up.txt", StoredHeader("1"), "1"},
        {"bad.txt",
         [] {
           ItemHeader h = StoredHeader("2");
           h.FileCrc ^= 1;
           return h;
         }(),
         "2"}},
       false,
       "",
       4,
       "\nError:\nCRC error"},
      // Left out by the user, not for safety: still a success.
      {"declined by the user", {{"ok.txt", StoredHeader("2"), "2"}}, false, "n\nn\n", 0, Totals(0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir root;
    const fs::path work = root.Path() / "work";
    fs::create_directories(work);
    WriteCraftedArchive(work / "ARC.ZOQ", c.Items);
    if (c.PlantLink) fs::create_directory_symlink(root.Path(), work / "link");
    if (!c.Input.empty()) WriteFileBytes(work / "ok.txt", "mine");
    const RunResult r = RunZoq({"x", "ARC"}, work, c.Input);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Out;
    EXPECT_TRUE(r.Out.size() >= c.End.size() && r.Out.substr(r.Out.size() - c.End.size()) == c.End) << r.Out;
    EXPECT_FALSE(fs::exists(root.Path() / "up.txt"));
    EXPECT_FALSE(fs::exists(root.Path() / "in.txt"));
  }
}

}  // namespace on_disk

}  // namespace
