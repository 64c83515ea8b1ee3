/*
 * Runs File, GetFileIdentity and PathExists against real files and checks the outcome from
 * outside, through the bytes read back by name and through stat. The fixtures make a fresh
 * temporary directory the current one, so tests use plain relative names and can reuse them. Two
 * groups of parameterized tests open one file through two File objects to see which locks exclude
 * each other; the rest follow one object through opening, positioning, writing, cutting and
 * closing. The current directory and TZ belong to the whole process, so these tests cannot share a
 * process with others running at the same time.
 */
#include "platform/File.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "platform/WorkingDirectory.h"
#include "support/FileBytes.h"

namespace {

// The span borrows the characters, so the text must outlive it; the string literals passed here
// do. The terminating zero is not counted: Bytes("abc") is three bytes.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class FileTest : public InTempDirectory {};

// The open file's length; -1 when the File cannot tell.
std::int64_t LengthOf(const File& file) {
  std::uint64_t length = 0;
  return file.GetLength(length) ? static_cast<std::int64_t>(length) : -1;
}

// On a File that holds nothing, each operation reports failure by returning false instead of
// throwing, while Close counts as success however often it is called.
TEST_F(FileTest, EmptyFileClosesAndRefusesEverything) {
  File file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Seek(0));
  std::uint8_t byte = 0;
  EXPECT_FALSE(file.Read({&byte, 1}));
  EXPECT_FALSE(file.Write(Bytes("x")));
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.TruncateAt(0));
  std::uint64_t length = 0;
  EXPECT_FALSE(file.GetLength(length));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());
}

// A missing file makes OpenRead return false, whereas OpenWrite throws when it cannot open.
// Afterwards the object must behave like one that was not opened at all.
TEST_F(FileTest, FailedOpenHoldsNoUsableFile) {
  File file;
  EXPECT_FALSE(file.OpenRead("missing.bin"));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Seek(0));
  std::uint8_t byte = 0;
  EXPECT_FALSE(file.Read({&byte, 1}));
  EXPECT_FALSE(file.Write(Bytes("x")));
  std::uint64_t length = 0;
  EXPECT_FALSE(file.GetLength(length));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());  // empty again
}

TEST_F(FileTest, SecondCloseAfterSuccessfulCloseIsTrue) {
  WriteFileBytes("a.bin", "abc");
  File file;
  ASSERT_TRUE(file.OpenRead("a.bin"));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Close());
}

// Selects OpenRead or OpenWrite in TryOpen, each with its default lock.
enum class OpenKind { Read, Write };

struct LockRow {
  OpenKind First;
  OpenKind Second;
};

class FileLock : public InTempDirectory, public ::testing::WithParamInterface<LockRow> {};

// Opens `name` the given way; an OpenWrite that fails must throw the
// "Can not open" error and nothing else.
bool TryOpen(File& file, OpenKind kind, const std::string& name) {
  if (kind == OpenKind::Read) return file.OpenRead(name);
  try {
    return file.OpenWrite(name);
  } catch (const TTMyExceptionMessage& e) {
    // An EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning bool does not allow.
    EXPECT_EQ(e.Message, "Can not open " + name);
    return false;
  }
}

// Both File objects live in one process, so the lock has to work between separate opens and not
// just between processes.
TEST_P(FileLock, SecondOpenFailsWhileTheFirstHoldsTheFile) {
  WriteFileBytes("held.bin", "0123");
  File first, second;
  ASSERT_TRUE(TryOpen(first, GetParam().First, "held.bin"));
  EXPECT_FALSE(TryOpen(second, GetParam().Second, "held.bin"));
  EXPECT_FALSE(second.IsOpen());
  // A failed exclusive open must not have cut the file.
  EXPECT_EQ(ReadFileBytes("held.bin"), "0123");
  // Releasing the first file must be enough to let the second in. The same `second` object is used
  // again, which also shows that a failed open leaves it reusable.
  ASSERT_TRUE(first.Close());
  EXPECT_TRUE(TryOpen(second, GetParam().Second, "held.bin"));
}

// Even two readers exclude each other, because OpenRead without a lock argument does not share.
// Sharing has to be asked for, as in the FileLockModes table.
INSTANTIATE_TEST_SUITE_P(AllPairs, FileLock,
                         ::testing::Values(LockRow{OpenKind::Read, OpenKind::Read},
                                           LockRow{OpenKind::Read, OpenKind::Write},
                                           LockRow{OpenKind::Write, OpenKind::Read},
                                           LockRow{OpenKind::Write, OpenKind::Write}));

// Truncate mode may cut the file only once the lock is held. If the cut were part of the open
// itself, the refused second open would already have emptied the file.
TEST_F(FileTest, TruncatingOpenOfAHeldFileLeavesItWhole) {
  WriteFileBytes("held.bin", "0123");
  File first, second;
  ASSERT_TRUE(first.OpenRead("held.bin"));
  EXPECT_THROW(second.OpenWrite("held.bin", File::WriteMode::Truncate), TTMyExceptionMessage);
  EXPECT_EQ(ReadFileBytes("held.bin"), "0123");
}

TEST_F(FileTest, OpenWriteKeepsOldBytesUntilTruncateAt) {
  WriteFileBytes("f.bin", "0123456789");
  File file;
  ASSERT_TRUE(file.OpenWrite("f.bin"));
  ASSERT_TRUE(file.Write(Bytes("abc")));
  // The check below reads the file by name and not through `file`, so the written bytes are
  // flushed first.
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(ReadFileBytes("f.bin"), "abc3456789");
  // The write left the position at 3 and the cut is at 5. The following "Z" must land at offset 5
  // and give "abc34Z"; with the position still at 3 the result would be "abcZ4".
  ASSERT_TRUE(file.TruncateAt(5));
  EXPECT_EQ(ReadFileBytes("f.bin"), "abc34");
  // The position is at the cut: the next write appends there.
  ASSERT_TRUE(file.Write(Bytes("Z")));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFileBytes("f.bin"), "abc34Z");
}

TEST_F(FileTest, OpenWriteTruncateModeCutsToZero) {
  WriteFileBytes("f.bin", "0123456789");
  File file;
  ASSERT_TRUE(file.OpenWrite("f.bin", File::WriteMode::Truncate));
  EXPECT_EQ(LengthOf(file), 0);
  ASSERT_TRUE(file.Write(Bytes("xy")));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFileBytes("f.bin"), "xy");
}

TEST_F(FileTest, OpenWriteCreatesAMissingFile) {
  File file;
  ASSERT_TRUE(file.OpenWrite("new.bin"));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(LengthOf(file), 0);
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(std::filesystem::is_regular_file("new.bin"));
}

// Both ways of opening must take the backslash as a directory separator. Reading back through
// "sub/a.txt" proves that no file with a backslash in its own name was made.
TEST_F(FileTest, BackslashNamesReachSubdirectories) {
  std::filesystem::create_directory("sub");
  File file;
  ASSERT_TRUE(file.OpenWrite("sub\\a.txt"));
  ASSERT_TRUE(file.Write(Bytes("in sub")));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFileBytes("sub/a.txt"), "in sub");
  ASSERT_TRUE(file.OpenRead("sub\\a.txt"));
  EXPECT_EQ(LengthOf(file), 6);
}

struct FailedWriteRow {
  const char* Name;
};

class FileOpenWriteFailure : public InTempDirectory, public ::testing::WithParamInterface<FailedWriteRow> {};

// The message carries the name exactly as the caller gave it.
TEST_P(FileOpenWriteFailure, ThrowsCanNotOpenWithTheGivenName) {
  // Gives the "adir" row an existing directory to fail on.
  std::filesystem::create_directory("adir");
  File file;
  try {
    file.OpenWrite(GetParam().Name);
    // Without this, an OpenWrite that merely returned would pass the message check unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, std::string("Can not open ") + GetParam().Name);
  }
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Close());
}

// The first row keeps its backslashes in the expected message, so the name must be reported as
// given and not in the form used to reach the file.
INSTANTIATE_TEST_SUITE_P(Names, FileOpenWriteFailure,
                         ::testing::Values(FailedWriteRow{"no\\such\\dir.txt"}, FailedWriteRow{"no/such.txt"},
                                           FailedWriteRow{"adir"}, FailedWriteRow{""}));

TEST_F(FileTest, OpenReadRefusesDirectoriesAndPipes) {
  std::filesystem::create_directory("adir");
  // Mode 0600 lets the owner read and write, so the refusals below are due to the kind of file and
  // not to its permissions.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  File file;
  EXPECT_FALSE(file.OpenRead("adir"));
  // Must fail at once rather than wait for a writer.
  EXPECT_FALSE(file.OpenRead("pipe"));
  EXPECT_THROW(file.OpenWrite("pipe"), TTMyExceptionMessage);
}

// Read succeeds only if it fills the whole span: six bytes wanted from a five-byte file is a
// failure, five is a success. A request for zero bytes succeeds even at the end of the file.
TEST_F(FileTest, ReadReportsAShortTransfer) {
  WriteFileBytes("five.bin", "12345");
  File file;
  ASSERT_TRUE(file.OpenRead("five.bin"));
  std::vector<std::uint8_t> buffer(6);
  EXPECT_FALSE(file.Read(buffer));
  ASSERT_TRUE(file.SeekToStart());
  EXPECT_TRUE(file.Read(std::span(buffer).first(5)));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "12345");
  EXPECT_TRUE(file.Read(std::span(buffer).first(0)));
  ASSERT_TRUE(file.Seek(3));
  EXPECT_TRUE(file.Read(std::span(buffer).first(2)));
  EXPECT_EQ(buffer[0], '4');
}

// The length follows the writes, and asking for it leaves the position.
TEST_F(FileTest, GetLengthFollowsTheWritesAndLeavesThePosition) {
  WriteFileBytes("f.bin", "abcd");
  File file;
  ASSERT_TRUE(file.OpenWrite("f.bin"));
  EXPECT_EQ(LengthOf(file), 4);
  // Opening for writing starts at offset 0, so without this seek "ef" would overwrite "ab".
  ASSERT_TRUE(file.Seek(4));
  ASSERT_TRUE(file.Write(Bytes("ef")));
  EXPECT_EQ(LengthOf(file), 6);
  // Written without a seek after the length query: "g" lands at offset 6 only if GetLength left
  // the position alone.
  ASSERT_TRUE(file.Write(Bytes("g")));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFileBytes("f.bin"), "abcdefg");
}

struct stat StatOf(const char* name) {
  struct stat st {};
  EXPECT_EQ(stat(name, &st), 0);
  return st;
}

// Counts in ticks of 100 ns, so 500 ns become 5 ticks and any remainder below 100 ns is dropped.
// No time zone is applied; a caller who wants a local time adds the offset to `seconds`.
FileTime FileTimeOfUnix(std::int64_t seconds, std::uint32_t nanoseconds = 0) {
  return FileTime::FromValue(kFileTimeOf1970 + static_cast<std::uint64_t>(seconds) * kFileTimeTicksPerSecond +
                             nanoseconds / 100);
}

class FileTimes : public InTempDirectory {
 protected:
  void SetUp() override {
    // Must come first: it changes into the temporary directory, where the relative name "t.bin"
    // then belongs.
    InTempDirectory::SetUp();
    WriteFileBytes("t.bin", "x");
    // utimensat takes the access time first, then the modification time. The two differ so that a
    // mix-up would show.
    const timespec old[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "t.bin", old, 0), 0);
  }
};

TEST_F(FileTimes, ZeroTimesLeaveTheFileTimesUnchanged) {
  File file;
  ASSERT_TRUE(file.OpenWrite("t.bin"));
  EXPECT_TRUE(file.SetTimes(FileTime{}, FileTime{}, FileTime{}));
  ASSERT_TRUE(file.Close());
  const struct stat st = StatOf("t.bin");
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
}

TEST_F(FileTimes, LocalTimesAreStoredAsUtcAndZeroSkipsOne) {
  // Central European rules: +1 h in winter, +2 h in summer.
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::int64_t winterNoonUtc = 1579089600;  // 2020-01-15 12:00:00 UTC
  const std::int64_t summerNoonUtc = 1594814400;  // 2020-07-15 12:00:00 UTC
  File file;
  ASSERT_TRUE(file.OpenWrite("t.bin"));
  // Local 13:00 in winter and 14:00 in summer are both UTC noon.
  EXPECT_TRUE(file.SetTimes(FileTime{}, FileTime{}, FileTimeOfUnix(winterNoonUtc + 3600, 500)));
  struct stat st = StatOf("t.bin");
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, winterNoonUtc);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  // The summer time is 7200 s ahead of UTC and must be stored as noon UTC, so the offset follows
  // the date being set, not the current one. The second argument becomes the access time; the zero
  // third one keeps the winter modification time. The first argument shows in neither.
  EXPECT_TRUE(file.SetTimes(FileTimeOfUnix(5), FileTimeOfUnix(summerNoonUtc + 7200), FileTime{}));
  ASSERT_TRUE(file.Close());
  st = StatOf("t.bin");
  EXPECT_EQ(st.st_atim.tv_sec, summerNoonUtc);
  EXPECT_EQ(st.st_mtim.tv_sec, winterNoonUtc);
}

// A name's identity is the device and inode of the file that an open
// descriptor of it holds (the other spellings of a name are in
// FileFunctionsTest).
TEST_F(FileTest, GetFileIdentityIsThatOfTheOpenFile) {
  WriteFileBytes("a.bin", "a");
  const int fd = open("a.bin", O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  FileId named;
  ASSERT_TRUE(GetFileIdentity("a.bin", named));
  EXPECT_EQ(named, (FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));
}

}  // namespace

namespace {

// Which second open a first one lets in: shared with shared, no lock with
// anything, exclusive with nothing else that locks.
struct LockModeRow {
  File::Lock First;
  File::Lock Second;
  bool SecondOpens;
};

class FileLockModes : public InTempDirectory, public ::testing::WithParamInterface<LockModeRow> {};

TEST_P(FileLockModes, LetInWhatTheLocksAllow) {
  WriteFileBytes("held.bin", "0123");
  File first, second;
  ASSERT_TRUE(first.OpenRead("held.bin", GetParam().First));
  EXPECT_EQ(second.OpenRead("held.bin", GetParam().Second), GetParam().SecondOpens);
}

using L = File::Lock;
// The last two rows show that the lock binds only those who ask for one: an open with None gets in
// beside an exclusive holder, and the reverse.
INSTANTIATE_TEST_SUITE_P(
    Table, FileLockModes,
    ::testing::Values(LockModeRow{L::Shared, L::Shared, true}, LockModeRow{L::Shared, L::Exclusive, false},
                      LockModeRow{L::Exclusive, L::Shared, false}, LockModeRow{L::Exclusive, L::Exclusive, false},
                      LockModeRow{L::Exclusive, L::None, true}, LockModeRow{L::None, L::Exclusive, true}));

TEST_F(FileTest, CreateNewRefusesEveryExistingEntryAndHoldsTheNewFile) {
  WriteFileBytes("old.bin", "old");
  // The target does not exist, so a CreateNew that followed the link would create "nowhere.bin";
  // the lstat after the loop checks that it did not.
  ASSERT_EQ(symlink("nowhere.bin", "dangling"), 0);
  ASSERT_EQ(symlink("old.bin", "link"), 0);
  for (const char* name : {"old.bin", "dangling", "link"}) {
    SCOPED_TRACE(name);
    File file;
    EXPECT_FALSE(file.CreateNew(name));
  }
  EXPECT_EQ(ReadFileBytes("old.bin"), "old");
  struct stat st {};
  EXPECT_NE(lstat("nowhere.bin", &st), 0);

  File created;
  ASSERT_TRUE(created.CreateNew("new.bin"));
  ASSERT_TRUE(created.Write(Bytes("new")));
  File other;
  // Even a shared open is refused, so CreateNew itself must have taken an exclusive lock.
  EXPECT_FALSE(other.OpenRead("new.bin", File::Lock::Shared));
  // Removed under its own lock; a name that now names another file is kept.
  ASSERT_EQ(rename("new.bin", "moved.bin"), 0);
  WriteFileBytes("new.bin", "someone else's");
  // `created` still holds the file now called "moved.bin", while "new.bin" names a different one.
  // RemoveName must notice this and leave the name alone.
  EXPECT_FALSE(created.RemoveName("new.bin"));
  EXPECT_EQ(ReadFileBytes("new.bin"), "someone else's");
  ASSERT_TRUE(created.OpenRead("moved.bin"));
  EXPECT_TRUE(created.RemoveName("moved.bin"));
  // A successful RemoveName also closes the file.
  EXPECT_FALSE(created.IsOpen());
  EXPECT_NE(lstat("moved.bin", &st), 0);
}

// Wildcards are ordinary characters here: read as patterns, "what?.txt" and "*.txt" would both
// match "whatX.txt". The dangling link exists although its target does not.
TEST_F(FileTest, PathExistsIsExactAndCountsALinkAsItself) {
  WriteFileBytes("whatX.txt", "x");
  ASSERT_EQ(symlink("nowhere.bin", "dangling"), 0);
  EXPECT_TRUE(PathExists("whatX.txt"));
  EXPECT_TRUE(PathExists("dangling"));
  EXPECT_FALSE(PathExists("what?.txt"));
  EXPECT_FALSE(PathExists("*.txt"));
  EXPECT_FALSE(PathExists(""));
}

}  // namespace
