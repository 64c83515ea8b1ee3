// The driver around the commands, through the real binary: missing and
// foreign archives, the temporary archive and its swap, and the result codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveRecords.h"
#include "platform/MaskList.h"
#include "platform/File.h"
#include "support/RunBinary.h"

namespace {

namespace fs = std::filesystem;

// Runs the real binary in a temporary directory that each test owns, then compares the captured
// output, the exit code and the files left behind. The text helpers rebuild the expected console
// output byte for byte, backspaces included, so a changed space in the program's messages fails a
// test. Archive contents are read back through ArchiveReader, independently of the program's own
// listing. DriverTest supplies a two-item archive whose byte layout the damage tests index into,
// while the parameterized suites create their own TempDir and run the same check over a table of
// arguments.
const std::string kBanner =
    "\nZOQ32 Version 0.03 Beta  Copyright (c) the ZOQ32 developers  1-Aug-1997\n";

std::string RunError(const std::string& message) { return kBanner + "\nError:\n" + message; }

// Two blanks are added first, then the line is filled to a multiple of 75. "Testing a.txt" has 13
// characters, becomes 15 and receives 60 more. The outer modulo turns a remainder of 0 into no
// filling instead of 75 extra blanks.
std::string Padded(const std::string& text) {
  std::string line = text + "  ";
  line.append((75 - line.size() % 75) % 75, ' ');
  return line;
}

// The 22 backspaces match the width of the two ten-digit columns with their blanks (10 + 1 + 10 +
// 1), so the sizes overwrite the end of the padded line. A 32-bit value has at most ten digits, so
// the text and its terminator need 23 of the 32 bytes.
std::string Totals(std::uint32_t count, std::uint32_t original, std::uint32_t packed,
                   const char* percent) {
  char sizes[32];
  std::snprintf(sizes, sizeof sizes, "%10u %10u ", original, packed);
  return std::string(79, '-') + "\n" + Padded("  " + std::to_string(count) + " file(s)") +
         std::string(22, '\b') + sizes + percent + "\n";
}

// Every stored name of an archive, in file order.
std::vector<std::string> ItemNames(const fs::path& archive) {
  MaskList all;
  all.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(all, archive.string());
  // This is EXPECT because the ASSERT macros return without a value and do not compile in a
  // function that returns a vector.
  EXPECT_TRUE(reader.IsArchive());
  std::vector<std::string> names;
  while (reader.NextItem() != 0) {
    names.push_back(reader.Name());
  }
  return names;
}

class DriverTest : public testing::Test {
 protected:
  fs::path At(const std::string& name) const { return Dir.Path() / name; }
  // Relative names in the arguments refer to the test's directory. With the default empty input, a
  // question from the program meets the end of input at once.
  RunResult Run(const std::vector<std::string>& args, std::string_view input = {}) {
    return RunZoq(args, Dir.Path(), input);
  }
  // An archive arc.ZOQ of the stored files a.txt ("hello") and b.txt ("world").
  void MakeArchive() {
    // The data is stored with -m0 so that it appears unchanged in the archive and single bytes of
    // it can be damaged at known offsets. An ASSERT in here leaves only this method, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    WriteFileBytes(At("a.txt"), "hello");
    WriteFileBytes(At("b.txt"), "world");
    const RunResult made = Run({"a", "arc", "-m0", "a.txt", "b.txt"});
    ASSERT_EQ(made.ExitCode, 0) << made.Out;
    ASSERT_EQ(ItemNames(At("arc.ZOQ")), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
  // Offset 74: 8 bytes ahead of the first item, its 56-byte header, the five-letter name and five
  // data bytes. It holds only for the names, contents and method that MakeArchive uses, so change
  // them together.
  static constexpr std::size_t kSecondItem = 8 + 56 + 5 + 5;  // behind "a.txt" and "hello"

  TempDir Dir;
};

struct MissingCase {
  std::vector<std::string> Args;
  const char* ArchiveName;
};

// GoogleTest prints a failing parameter through this operator. It has to stay in the namespace of
// MissingCase to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const MissingCase& c) {
  for (const std::string& arg : c.Args) {
    out << arg << ' ';
  }
  return out;
}

class MissingArchive : public testing::TestWithParam<MissingCase> {};

// The whole output is compared, so no progress line may come before the error. The directory must
// stay empty, which rules out a leftover temporary archive as well as a newly created one.
TEST_P(MissingArchive, IsReportedWithCode5) {
  TempDir dir;
  const RunResult result = RunZoq(GetParam().Args, dir.Path());
  EXPECT_EQ(result.Out, RunError(std::string("Can't find \n") + GetParam().ArchiveName));
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The printed name shows the extension rule: .ZOQ is added only if the last path component has no
// point. So "dir.v2/arc" gains it, while "ARC." keeps its bare point.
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

// The add command is in the table too: an existing file that is no archive must be refused, not
// replaced by a new archive. The file a.txt is there so that add has something to pack.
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
                         testing::Values(std::vector<std::string>{"l", "junk"},
                                         std::vector<std::string>{"v", "junk"},
                                         std::vector<std::string>{"t", "junk"},
                                         std::vector<std::string>{"x", "junk"},
                                         std::vector<std::string>{"e", "junk"},
                                         std::vector<std::string>{"d", "junk"},
                                         std::vector<std::string>{"a", "junk"}));

// For such a name the archive and its temporary file would be the same path, and the swap would
// work on its own source. The first half checks that nothing is created, the second that an
// existing file keeps its content.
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

// The open holder makes the child's open fail even for the commands that only read. The expected
// code is 1, distinct from 5 for a missing archive and 7 for a foreign one, so the holder must
// stay open for the whole loop.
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

// The archive never goes into itself, whatever spelling names it.
class ArchiveSpelling : public testing::TestWithParam<const char*> {};

// No mask is given, so add considers the whole directory, where the temporary file may turn up in
// either run and arc.ZOQ in the second. The directory "sub" exists only to make "sub/../arc"
// resolve.
TEST_P(ArchiveSpelling, ArchiveAndTemporaryFileAreNotAdded) {
  TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  WriteFileBytes(dir.Path() / "a.txt", "hello");
  std::string spelling = GetParam();
  // The absolute path depends on the temporary directory and is unknown when the table is built,
  // so the table carries this marker word.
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

// An update puts a new file in the archive's place, and a new file would get its mode from the
// umask. With a umask of 022, for example, mode 0666 would come back as 0644. Both updating
// commands are checked in turn on the same archive.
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
                                         fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::group_write |
                                             fs::perms::others_read | fs::perms::others_write),
                         [](const testing::TestParamInfo<fs::perms>& info) {
                           // Test names may hold only letters, digits and underscores, so the mode
                           // is written as a decimal number: 0600 becomes Mode384 and 0666 becomes
                           // Mode438.
                           return "Mode" + std::to_string(static_cast<unsigned>(info.param));
                         });

// The damage sits in the second item, so delete has already reported a.txt as Ok when it fails.
// The old archive must still be intact at that point, which holds only if the swap waits for the
// complete run.
TEST_F(DriverTest, FailedCommandLeavesTheOldArchiveUntouched) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  std::string damaged = ReadFileBytes(At("arc.ZOQ"));
  damaged[kSecondItem + 13] ^= 0x01;  // an attribute bit: the header CRC fails
  WriteFileBytes(At("arc.ZOQ"), damaged);
  WriteFileBytes(At("c.txt"), "new");

  const RunResult del = Run({"d", "arc", "a.txt"});
  EXPECT_EQ(del.Out, kBanner + "Updating archive: arc.ZOQ\n" + Padded("Deleting a.txt") + "  Ok\n" +
                         "\nError:\nBad archive file header");
  EXPECT_EQ(del.ExitCode, 4);
  EXPECT_EQ(ReadFileBytes(At("arc.ZOQ")), damaged);

  const RunResult add = Run({"a", "arc", "-m0", "c.txt"});
  EXPECT_EQ(add.ExitCode, 4);
  EXPECT_EQ(ReadFileBytes(At("arc.ZOQ")), damaged);
}

TEST_F(DriverTest, StaleTemporaryFileIsReplacedNotReused) {
  WriteFileBytes(At("a.txt"), "hello");
  // At 5000 bytes the stale file is far longer than the 74-byte result, so any tail left from it
  // would show in the size check below.
  WriteFileBytes(At("arc.$$$"), std::string(5000, 'S'));
  const RunResult result = Run({"a", "arc", "-m0"});
  ASSERT_EQ(result.ExitCode, 0) << result.Out;
  EXPECT_FALSE(fs::exists(At("arc.$$$")));
  EXPECT_EQ(ItemNames(At("arc.ZOQ")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(fs::file_size(At("arc.ZOQ")), 8u + 56 + 5 + 5);
}

// Finding nothing is no error: the exit code is 0, and the ratio for zero bytes is printed as
// 100%.
TEST_F(DriverTest, AddThatFindsNothingLeavesNoArchive) {
  WriteFileBytes(At("a.txt"), "hello");
  const RunResult result = Run({"a", "arc", "*.xyz"});
  EXPECT_EQ(result.Out, kBanner + "\nCreating archive : arc.ZOQ\n" + Totals(0, 0, 0, "100%"));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(fs::exists(At("arc.ZOQ")));
  EXPECT_FALSE(fs::exists(At("arc.$$$")));
}

// Without a mask, d selects every item. The emptied archive is removed together with its temporary
// file instead of staying behind with no items.
TEST_F(DriverTest, DeletingEveryItemDeletesTheArchive) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const RunResult result = Run({"d", "arc"});
  EXPECT_EQ(result.Out, kBanner + "Updating archive: arc.ZOQ\n" + Padded("Deleting a.txt") + "  Ok\n" +
                            Padded("Deleting b.txt") + "  Ok\n" + "  2 file(s)" +
                            "\nDeleting empty archive arc.ZOQ");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(fs::exists(At("arc.ZOQ")));
  EXPECT_FALSE(fs::exists(At("arc.$$$")));
}

// Two questions are asked: a no to overwriting leads to the offer of a new name, and a no there
// skips the file. The skipped file is not counted in the totals.
TEST_F(DriverTest, OverwriteQuestionOnEndedInputAnswersNo) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  WriteFileBytes(At("a.txt"), "local");
  const RunResult result = Run({"e", "arc", "a.txt"});
  EXPECT_EQ(result.Out, kBanner + "Processing archive: arc.ZOQ\n" + "\na.txt" +
                            " is same or newer. Owerwrite  (y/n)?" + "extract to a new filename  (y/n)?" +
                            Totals(0, 0, 0, "100%"));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(At("a.txt")), "local");
}

// Item results become errors: a CRC mismatch exits 4, an unknown method 2.
TEST_F(DriverTest, ExtractResultsBecomeErrorCodes) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string good = ReadFileBytes(At("arc.ZOQ"));
  const std::string firstOk = Padded("Testing a.txt") + std::string(22, '\b') + "         5 " +
                              "         5 ";

  std::string badData = good;
  // Offset 74 + 56 + 5 = 135 is the first data byte. Flipping 0x20 turns 'w' into 'W' and leaves
  // the header intact, so only the data CRC can fail.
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
  // The CRC covers the name as well as the header, so it is computed after Method is set and with
  // the stored name. With the old CRC the run would stop at the header check with code 4 and never
  // reach the method.
  header.HeaderCrc = ComputeHeaderCrc(header, "b.txt");
  bytes = SerializeItemHeader(header);
  std::copy(bytes.begin(), bytes.end(), badMethod.begin() + kSecondItem);
  WriteFileBytes(At("arc.ZOQ"), badMethod);
  const RunResult method = Run({"t", "arc"});
  EXPECT_EQ(method.ExitCode, 2);
  EXPECT_TRUE(method.Out.ends_with("\nError:\nERROR: unknown method")) << method.Out;
}

}  // namespace
