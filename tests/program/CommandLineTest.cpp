// The command line through the real binary: usage, every command-line error
// and the length limits, with the exact standard output and exit code; and
// the archive named on it, whatever the command: missing, foreign, held by
// another run, or named like the temporary archive; and "*.*", every file
// to every command.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CommandFixtures.h"
#include "ConsoleText.h"
#include "SafetyFixture.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

const std::string kUsage =
    "Usage: ZOQ32 <command> <archive_name> [<file_names>...]\n"
    "Examples:  ZOQ32 a archive file*.doc, ZOQ32 e archive\n"
    "<Commands>\n"
    "  a: Add files to archive\n"
    "  d: Delete files from archive\n"
    "  e: Extract files from archive\n"
    "  l: List contents of archive\n"
    "  t: Test integrity of archive\n"
    "  v: Verbosely list contents of archive\n"
    "  x: eXtract files with full pathname\n"
    "<Switches>\n"
    "  g: Garble with password\n"
    "  m: with Method\n"
    "     m0: store (no compression)\n"
    "     m1: strange method\n"
    "     m2: normal compression (default)\n"
    "     m3: multimedia compression\n"
    "  md<size>:  select dictionary size in Kb.\n"
    "             Must be 2,4,8,16,64,128,256,512 or 1024 (default)\n"
    "  o: set Output directory\n"
    "  r: Recurse subdirectories\n"
    "  y: assume Yes on all queries\n";

std::string CommandLineError(const std::string& text) { return kBanner + "\nERROR: " + text + " \n\n" + kUsage; }

struct CommandLineCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Out;
  int ExitCode;
};

std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) { return out << c.Name; }

class CommandLineCases : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCases, PrintsExactlyAndExits) {
  TempDir dir;
  const CommandLineCase& c = GetParam();
  const RunResult result = RunZoq(c.Args, dir.Path());
  EXPECT_EQ(result.Out, c.Out);
  EXPECT_EQ(result.ExitCode, c.ExitCode);
  // A command-line error touches no file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

const std::string kLongName255(255, 'n');
const std::string kLongName256(256, 'n');

const CommandLineCase kCommandLineCases[] = {
    {"NoArguments", {}, kBanner + kUsage, 0},
    {"Question", {"-?"}, kBanner + kUsage, 0},
    {"LowerH", {"-h"}, kBanner + kUsage, 0},
    {"UpperH", {"-H"}, kBanner + kUsage, 0},
    // Usage wins over every later check of the words.
    {"HelpWithBadCommand", {"q", "arc", "-?"}, kBanner + kUsage, 0},
    {"HelpWithBadMask", {"-h", "l", "arc", "a+b"}, kBanner + kUsage, 0},
    {"HelpWithOneWord", {"l", "-h"}, kBanner + kUsage, 0},
    // ...but not over a switch that cannot be parsed.
    {"HelpWithBadSwitch", {"-?", "-q"}, CommandLineError("Incorrect switch"), 1},
    {"OneWord", {"l"}, CommandLineError("Incorrect command line"), 1},
    {"EmptyArgument", {""}, CommandLineError("Incorrect command line"), 1},
    {"OnlySwitches", {"-y", "-r"}, CommandLineError("Incorrect command line"), 1},
    {"UnknownCommand", {"q", "arc"}, CommandLineError("Incorrect command"), 1},
    {"LongerCommandWord", {"XX", "arc"}, CommandLineError("Incorrect command"), 1},
    {"CommandWordIsWhole", {"list", "arc"}, CommandLineError("Incorrect command"), 1},
    // Masks are checked before the command word.
    {"MaskBeforeCommand", {"q", "arc", "a+b"}, CommandLineError("Incorrect file mask"), 1},
    {"MaskTwoPoints", {"l", "arc", "a.b.c"}, CommandLineError("Incorrect file mask"), 1},
    {"MaskWithDirectory", {"l", "arc", "dir\\*.txt"}, CommandLineError("Incorrect file mask"), 1},
    {"MaskWithSlash", {"l", "arc", "dir/*.txt"}, CommandLineError("Incorrect file mask"), 1},
    {"MaskWithDrive", {"l", "arc", "c:*.*"}, CommandLineError("Incorrect file mask"), 1},
    {"SecondMaskBad", {"l", "arc", "*.txt", "a,b"}, CommandLineError("Incorrect file mask"), 1},
    // On this system only '-' starts a switch: '/r' is a (bad) mask.
    {"SlashIsNotASwitch", {"a", "arc", "/r"}, CommandLineError("Incorrect file mask"), 1},
    {"UnknownSwitch", {"l", "arc", "-q"}, CommandLineError("Incorrect switch"), 1},
    {"SwitchGivenTwice", {"l", "arc", "-y", "-Y"}, CommandLineError("Incorrect switch"), 1},
    {"SwitchRunsIntoLetters", {"a", "arc", "-ry"}, CommandLineError("Incorrect switch"), 1},
    {"DoubleDash", {"l", "arc", "--y"}, CommandLineError("Incorrect switch"), 1},
    {"LoneDash", {"l", "arc", "-"}, CommandLineError("Incorrect switch"), 1},
    {"NoDictionary32", {"a", "arc", "-md32"}, CommandLineError("Incorrect switch"), 1},
    {"DictionaryPrefix", {"a", "arc", "-md12"}, CommandLineError("Incorrect switch"), 1},
    {"DictionaryFollowedByDigit", {"a", "arc", "-md1288"}, CommandLineError("Incorrect switch"), 1},
    {"EmptyOutputDir", {"x", "arc", "-o"}, CommandLineError("Incorrect switch"), 1},
    {"OutputDirAfterSpace", {"x", "arc", "-o", "out"}, CommandLineError("Incorrect switch"), 1},
    {"EmptyPassword", {"x", "arc", "-g"}, CommandLineError("Incorrect switch"), 1},
    // Switch errors come before the word count.
    {"BadSwitchAlone", {"-z"}, CommandLineError("Incorrect switch"), 1},
    // Length limits: names of at most 259 characters.
    {"ArchiveNameTooLong", {"l", kLongName256}, CommandLineError("Incorrect command line"), 1},
    {"TypedNameTooLong", {"q", "arc", std::string(260, 'M')}, CommandLineError("Incorrect command line"), 1},
    {"OutputDirTooLong", {"x", "arc", "-o" + std::string(260, 'd')}, CommandLineError("Incorrect command line"), 1},
    // At the limits, the run goes on to the next check.
    {"ArchiveNameAtLimit", {"q", kLongName255}, CommandLineError("Incorrect command"), 1},
    {"TypedNameAtLimit", {"q", "arc", std::string(259, 'M')}, CommandLineError("Incorrect command"), 1},
    {"OutputDirAtLimit", {"q", "arc", "-o" + std::string(259, 'd')}, CommandLineError("Incorrect command"), 1},
    // A name typed with an extension is not extended, so 259 characters fit.
    {"ArchiveNameWithExtensionAtLimit",
     {"q", std::string(255, 'n') + ".old"},
     CommandLineError("Incorrect command"),
     1},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineCases, testing::ValuesIn(kCommandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) {
                           return std::string(info.param.Name);
                         });

// Arguments that join to a line of exactly `length` bytes in `words` words:
// the command "q", the archive "arc", and masks of letters.
std::vector<std::string> LineOf(std::size_t length, std::size_t words) {
  std::vector<std::string> args = {"q", "arc"};
  std::size_t used = 5;  // "q arc"
  const std::size_t masks = words - 2;
  for (std::size_t i = 0; i < masks; ++i) {
    const std::size_t left = length - used - (masks - i);  // minus the spaces still to come
    const std::size_t size = left / (masks - i);
    args.emplace_back(size, 'M');
    used += 1 + size;
  }
  return args;
}

struct LineLimitCase {
  const char* Name;
  std::size_t Length;
  std::size_t Words;
  const char* Error;
};

std::ostream& operator<<(std::ostream& out, const LineLimitCase& c) { return out << c.Name; }

class LineLimitCases : public testing::TestWithParam<LineLimitCase> {};

TEST_P(LineLimitCases, RejectsOnlyPastTheLimit) {
  const LineLimitCase& c = GetParam();
  const std::vector<std::string> args = LineOf(c.Length, c.Words);
  std::size_t joined = args.size() - 1;
  for (const std::string& arg : args) {
    joined += arg.size();
  }
  ASSERT_EQ(joined, c.Length);
  ASSERT_EQ(args.size(), c.Words);
  TempDir dir;
  const RunResult result = RunZoq(args, dir.Path());
  EXPECT_EQ(result.Out, CommandLineError(c.Error));
  EXPECT_EQ(result.ExitCode, 1);
}

const LineLimitCase kLineLimitCases[] = {
    {"LineAtLimit", 1000, 50, "Incorrect command"},  {"LineOverLimit", 1001, 50, "Incorrect command line"},
    {"WordsAtLimit", 400, 100, "Incorrect command"}, {"WordsOverLimit", 400, 101, "Incorrect command line"},
    {"BothAtLimit", 1000, 100, "Incorrect command"},
};

INSTANTIATE_TEST_SUITE_P(Table, LineLimitCases, testing::ValuesIn(kLineLimitCases),
                         [](const testing::TestParamInfo<LineLimitCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(CommandLine, ArgumentWithSpacesFallsApartIntoWords) {
  TempDir dir;
  // "l" and "arc" arrive as one argument; the joined line still has two words.
  const RunResult result = RunZoq({"l nothere"}, dir.Path());
  EXPECT_EQ(result.Out, RunError("Can't find \nnothere.ZOQ"));
  EXPECT_EQ(result.ExitCode, 5);
}

// The archive named on the command line, whatever the command.
namespace archive_name {

struct MissingCase {
  std::vector<std::string> Args;
  const char* ArchiveName;
};

std::ostream& operator<<(std::ostream& out, const MissingCase& c) {
  for (const std::string& arg : c.Args) {
    out << arg << ' ';
  }
  return out;
}

class MissingArchive : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingArchive, IsReportedWithCode5) {
  TempDir dir;
  const RunResult result = RunZoq(GetParam().Args, dir.Path());
  EXPECT_EQ(result.Out, RunError(std::string("Can't find \n") + GetParam().ArchiveName));
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

const MissingCase kMissingCases[] = {
    {{"l", "nothere"}, "nothere.ZOQ"},
    {{"v", "arc.old"}, "arc.old"},
    {{"t", "ARC."}, "ARC."},
    {{"x", "dir.v2/arc"}, "dir.v2/arc.ZOQ"},
    {{"e", "arc", "-y"}, "arc.ZOQ"},
    {{"d", "arc", "*.txt"}, "arc.ZOQ"},
    // A file name is printed as it stands, never as a format.
    {{"l", "100%s%n"}, "100%s%n.ZOQ"},
};

INSTANTIATE_TEST_SUITE_P(Table, MissingArchive, testing::ValuesIn(kMissingCases));

class NotAnArchive : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(NotAnArchive, IsReportedWithCode7AndNothingIsCreated) {
  TempDir dir;
  const std::string junk = "this is no archive, only text\n";
  WriteFileBytes(dir.Path() / "junk.ZOQ", junk);
  WriteFileBytes(dir.Path() / "a.txt", "hello");
  const RunResult result = RunZoq(GetParam(), dir.Path());
  EXPECT_EQ(result.Out, RunError("junk.ZOQ\n is not .ZOQ archive "));
  EXPECT_EQ(result.ExitCode, 7);
  EXPECT_FALSE(fs::exists(dir.Path() / "junk.$$$"));
  EXPECT_EQ(ReadFileBytes(dir.Path() / "junk.ZOQ"), junk);
}

INSTANTIATE_TEST_SUITE_P(Table, NotAnArchive,
                         testing::Values(std::vector<std::string>{"l", "junk"}, std::vector<std::string>{"v", "junk"},
                                         std::vector<std::string>{"t", "junk"}, std::vector<std::string>{"x", "junk"},
                                         std::vector<std::string>{"e", "junk"}, std::vector<std::string>{"d", "junk"},
                                         std::vector<std::string>{"a", "junk"}));

TEST_F(DriverTest, ArchiveNamedLikeItsTemporaryFileIsRefusedUntouched) {
  WriteFileBytes(At("a.txt"), "hello");
  const RunResult add = Run({"a", "x.$$$"});
  EXPECT_EQ(add.Out, RunError("The archive name x.$$$ has the extension of the temporary archive, .$$$"));
  EXPECT_EQ(add.ExitCode, 1);
  EXPECT_FALSE(fs::exists(At("x.$$$")));

  WriteFileBytes(At("y.$$$"), "precious");
  const RunResult del = Run({"d", "y.$$$"});
  EXPECT_EQ(del.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(At("y.$$$")), "precious");
}

TEST_F(DriverTest, ArchiveThatCannotBeOpenedIsNotCalledForeign) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string before = ReadFileBytes(At("arc.ZOQ"));
  File holder;  // another run holding the archive
  ASSERT_TRUE(holder.OpenRead(At("arc.ZOQ").string()));
  for (const char* command : {"l", "t", "x", "d", "a"}) {
    const RunResult result = Run({command, "arc"});
    EXPECT_EQ(result.Out, RunError("Can not open arc.ZOQ")) << command;
    EXPECT_EQ(result.ExitCode, 1) << command;
    EXPECT_FALSE(fs::exists(At("arc.$$$"))) << command;
  }
  holder.Close();
  EXPECT_EQ(ReadFileBytes(At("arc.ZOQ")), before);
}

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
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.Label); });

}  // namespace archive_name

namespace star_dot_star {

using Selection = SafetyTest;

// Names with two dots and more, through every command, with the default and
// the typed "*.*"; any other mask keeps the 8.3 rule.
TEST_F(Selection, StarDotStarIsEveryFile) {
  const std::set<std::string> names = {"jquery.min.js", "libfoo.so.1", "data.tar.gz", "plain.txt", "README"};
  for (const std::string& name : names) WriteFileBytes(P(name), "content of " + name);
  for (const std::vector<std::string>& add :
       {std::vector<std::string>{"a", "ARC", "-m0"}, {"a", "ARC", "-m0", "*.*"}}) {
    SCOPED_TRACE(add.size());
    fs::remove(P("ARC.ZOQ"));
    const RunResult a = RunZoq(add, dir.Path());
    EXPECT_EQ(a.ExitCode, 0) << a.Out;
    EXPECT_TRUE(Contains(a.Out, "  5 file(s)")) << a.Out;
    EXPECT_EQ(NamesIn(P("ARC.ZOQ")), names);
  }
  // The update's keep rule: every old item is replaced by its file.
  const RunResult update = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_TRUE(Contains(update.Out, "  5 file(s)")) << update.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), names);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"l", "ARC"}, {"v", "ARC"}, {"l", "ARC", "*.*"}}) {
    const RunResult l = RunZoq(args, dir.Path());
    EXPECT_TRUE(Contains(l.Out, "     5 files")) << l.Out;
  }
  EXPECT_TRUE(Contains(RunZoq({"t", "ARC"}, dir.Path()).Out, "  5 file(s)"));
  for (const char* command : {"e", "x"}) {
    SCOPED_TRACE(command);
    const fs::path out = P(std::string("out-") + command);
    fs::create_directory(out);
    const RunResult x = RunZoq({command, "../ARC", "*.*"}, out);
    EXPECT_EQ(x.ExitCode, 0) << x.Out;
    for (const std::string& name : names) EXPECT_EQ(ReadFileBytes(out / name), "content of " + name);
  }
  // "*.js" keeps its 8.3 meaning: '*' stops at the first dot.
  const RunResult js = RunZoq({"d", "ARC", "*.js"}, dir.Path());
  EXPECT_TRUE(Contains(js.Out, "  0 file(s)")) << js.Out;
  const RunResult d = RunZoq({"d", "ARC", "*.*"}, dir.Path());
  EXPECT_TRUE(Contains(d.Out, "  5 file(s)\nDeleting empty archive ARC.ZOQ")) << d.Out;
}

}  // namespace star_dot_star

}  // namespace
