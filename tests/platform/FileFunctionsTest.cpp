/*
 * Checks the functions that work on file names, attributes, identities and file times. The tests
 * that touch files run in a temporary working directory and mostly check effects with stat,
 * std::filesystem or the file's contents rather than with the function under test alone. Both '\'
 * and '/' are accepted as separators in the names passed in. The time tests need no files: they
 * convert values under a chosen time zone or split them into calendar fields, with the expected
 * results held in tables.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/DirectoryListing.h"
#include "platform/File.h"
#include "platform/FileTime.h"
#include "platform/WorkingDirectory.h"
#include "support/FileBytes.h"

namespace {

class FileFunctions : public InTempDirectory {};

// The mask drops the file type and keeps the permission bits, so the result compares directly with
// values such as 0444. If stat fails, the test is marked as failed and the result is 0, since st
// starts zeroed.
mode_t ModeOf(const char* name) {
  struct stat st {};
  EXPECT_EQ(stat(name, &st), 0) << name;
  return st.st_mode & 07777;
}

TEST_F(FileFunctions, RemoveFileDeletesReadOnlyFilesButNotDirectories) {
  WriteFileBytes("ro.txt", "x");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  // Unlinking depends on the permissions of the directory, not on those of the file, so mode 0444
  // must not stop it. The second call finds nothing to remove and must say so.
  EXPECT_TRUE(RemoveFile("ro.txt"));
  EXPECT_FALSE(std::filesystem::exists("ro.txt"));
  EXPECT_FALSE(RemoveFile("ro.txt"));
  std::filesystem::create_directory("dir");
  // Even an empty directory is refused and stays in place.
  EXPECT_FALSE(RemoveFile("dir"));
  EXPECT_TRUE(std::filesystem::is_directory("dir"));
}

TEST_F(FileFunctions, RemoveFileTakesBackslashNames) {
  WriteFileBytes("sub/x.txt", "x");
  EXPECT_TRUE(RemoveFile("sub\\x.txt"));
  EXPECT_FALSE(std::filesystem::exists("sub/x.txt"));
}

TEST_F(FileFunctions, RenameFileReplacesAnExistingFile) {
  WriteFileBytes("old.zoq", "old archive");
  WriteFileBytes("sub/new.tmp", "new archive");
  // A read-only target must not prevent the replacement. The source lies in another directory, so
  // the rename also moves the file.
  ASSERT_EQ(chmod("old.zoq", 0444), 0);
  EXPECT_TRUE(RenameFile("sub\\new.tmp", "old.zoq"));
  EXPECT_EQ(ReadFileBytes("old.zoq"), "new archive");
  EXPECT_FALSE(std::filesystem::exists("sub/new.tmp"));
}

TEST_F(FileFunctions, RenameFileOfAMissingSourceKeepsTheTarget) {
  WriteFileBytes("old.zoq", "old archive");
  // A failed rename must not have removed the target beforehand, or the old archive would be lost
  // with nothing in its place.
  EXPECT_FALSE(RenameFile("missing.tmp", "old.zoq"));
  EXPECT_EQ(ReadFileBytes("old.zoq"), "old archive");
}

struct ExistsRow {
  std::string_view Name;
  bool Exists;
};

class FileExistsRows : public InTempDirectory, public ::testing::WithParamInterface<ExistsRow> {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    // "lit*eral" has a real '*' in its name, and ".hidden" checks that a leading dot needs no
    // special pattern.
    for (const char* name : {"a.txt", "abc.TXT", "sub/inner.doc", "lit*eral", ".hidden"}) WriteFileBytes(name, "");
    std::filesystem::create_directory("emptydir");
  }
};

// In the table, "*.txt" is met by a.txt and "*.TXT" by abc.TXT, while "*.Txt" meets neither.
// "*.doc" fails because inner.doc lies in sub and a pattern does not descend. "emptydir\*" fails
// as well, so "." and ".." do not count as matches. A name without wildcards may also be a
// directory, as "sub" shows.
TEST_P(FileExistsRows, FindsWhatTheNameOrPatternNames) {
  EXPECT_EQ(FileExists(GetParam().Name), GetParam().Exists) << GetParam().Name;
}

// The patterns are a plain glob of the last component: '*' any run, '?' one
// byte, case-sensitive as the file system is.
INSTANTIATE_TEST_SUITE_P(Table, FileExistsRows,
                         ::testing::Values(ExistsRow{"a.txt", true}, ExistsRow{"A.TXT", false},
                                           ExistsRow{"missing", false}, ExistsRow{"sub", true},
                                           ExistsRow{"sub\\inner.doc", true}, ExistsRow{"sub/inner.doc", true},
                                           ExistsRow{"*.txt", true}, ExistsRow{"*.TXT", true},
                                           ExistsRow{"*.Txt", false}, ExistsRow{"*.doc", false},
                                           ExistsRow{"sub\\*.doc", true}, ExistsRow{"sub\\*.txt", false},
                                           ExistsRow{"s?b", true}, ExistsRow{"?.txt", true}, ExistsRow{"??.txt", false},
                                           ExistsRow{"a*c.TXT", true}, ExistsRow{"*i*", true},
                                           ExistsRow{"emptydir\\*", false}, ExistsRow{"nosuchdir\\*", false},
                                           ExistsRow{"lit*eral", true}, ExistsRow{".h*", true}, ExistsRow{"", false}));

// The count includes ".", ".." and the descriptor opendir itself uses, so only the difference
// between two calls means anything. It is -1 where /proc/self/fd can't be opened.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST_F(FileFunctions, FileExistsLeavesNoSearchOpen) {
  WriteFileBytes("a.txt", "");
  const int before = OpenDescriptorCount();
  if (before < 0) GTEST_SKIP() << "no /proc/self/fd";
  // Each round has one search that finds a file and one that doesn't, so both outcomes are
  // covered. A descriptor left open by either would raise the count by 200.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(FileExists("*.txt"));
    ASSERT_FALSE(FileExists("*.doc"));
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

struct NamePartRow {
  std::string_view Path;
  std::string_view NamePart;
};

class GetFileNamePartRows : public ::testing::TestWithParam<NamePartRow> {};

// Comparing the ends of both views also works for an empty part: for "a\b\" the result must be an
// empty view at offset 4, not one that points elsewhere.
TEST_P(GetFileNamePartRows, GivesThePartBehindTheLastSeparator) {
  const std::string_view path = GetParam().Path;
  const std::string_view part = GetFileNamePart(path);
  EXPECT_EQ(part, GetParam().NamePart);
  // It points into the given string.
  EXPECT_EQ(part.data() + part.size(), path.data() + path.size());
}

// The last separator of either kind decides, so "a/b\c" and "a\b/c" both give "c". The dot in
// "dir.v2/arc" has no influence.
INSTANTIATE_TEST_SUITE_P(Table, GetFileNamePartRows,
                         ::testing::Values(NamePartRow{"a\\b\\c.txt", "c.txt"}, NamePartRow{"c.txt", "c.txt"},
                                           NamePartRow{"a\\b\\", ""}, NamePartRow{"dir.v2/arc", "arc"},
                                           NamePartRow{"a/b\\c", "c"}, NamePartRow{"a\\b/c", "c"}, NamePartRow{"/", ""},
                                           NamePartRow{"", ""}));

// The mode a file starts with, the attributes then set, and the mode expected afterwards.
struct AttributeRow {
  mode_t Before;
  std::uint32_t Attributes;
  mode_t After;
};

class SetAttributesRows : public InTempDirectory, public ::testing::WithParamInterface<AttributeRow> {};

TEST_P(SetAttributesRows, ReadOnlyBitControlsWritePermission) {
  WriteFileBytes("f.txt", "x");
  ASSERT_EQ(chmod("f.txt", GetParam().Before), 0);
  EXPECT_TRUE(SetAttributes("f.txt", GetParam().Attributes));
  EXPECT_EQ(ModeOf("f.txt"), GetParam().After);
}

// Bit 0x01 removes the write permission for everybody: 0620 becomes 0400. Without it, a file
// nobody can write gets only the owner's bit back, so 0444 becomes 0644 and not 0666, while a file
// that its owner can write keeps its mode, as 0664 and 0755 do. 0x20 alone changes nothing in the
// mode beyond that.
INSTANTIATE_TEST_SUITE_P(Table, SetAttributesRows,
                         ::testing::Values(AttributeRow{0666, 0x01, 0444}, AttributeRow{0644, 0x21, 0444},
                                           AttributeRow{0620, 0x01, 0400}, AttributeRow{0444, 0x20, 0644},
                                           AttributeRow{0400, 0x00, 0600}, AttributeRow{0664, 0x20, 0664},
                                           AttributeRow{0755, 0x20, 0755}));

TEST_F(FileFunctions, SetAttributesOfAMissingFileFails) { EXPECT_FALSE(SetAttributes("missing", 0x20)); }

// Through the new file's own descriptor, from the old file by name or held
// open.
TEST_F(FileFunctions, TakePermissionsOfGivesTheSourceMode) {
  WriteFileBytes("old.zoq", "");
  WriteFileBytes("new.tmp", "");
  // The two files start with different modes, so that taking over the source's mode is visible.
  ASSERT_EQ(chmod("old.zoq", 0600), 0);
  ASSERT_EQ(chmod("new.tmp", 0644), 0);
  File target;
  ASSERT_TRUE(target.OpenWrite("new.tmp"));
  EXPECT_TRUE(target.TakePermissionsOf("old.zoq"));
  EXPECT_EQ(ModeOf("new.tmp"), 0600u);
  // A missing source must leave the target's mode as it was, which the repeated check for 0600
  // confirms.
  EXPECT_FALSE(target.TakePermissionsOf("missing"));
  EXPECT_EQ(ModeOf("new.tmp"), 0600u);
  // A third mode, so that the overload taking an open File can't pass on what the call by name has
  // already set.
  ASSERT_EQ(chmod("old.zoq", 0640), 0);
  File source;
  ASSERT_TRUE(source.OpenRead("old.zoq", File::Lock::Shared));
  EXPECT_TRUE(target.TakePermissionsOf(source));
  EXPECT_EQ(ModeOf("new.tmp"), 0640u);
}

// Creates only the last component: an existing directory is a failure, and so is "x\y", because x
// is missing and is not made along the way.
TEST_F(FileFunctions, CreateDirectoryMakesOneLevel) {
  EXPECT_TRUE(CreateDirectory("a"));
  EXPECT_FALSE(CreateDirectory("a"));
  EXPECT_TRUE(CreateDirectory("a\\b"));
  EXPECT_TRUE(std::filesystem::is_directory("a/b"));
  EXPECT_FALSE(CreateDirectory("x\\y"));
}

TEST_F(FileFunctions, IdentityIsTheSameUnderEverySpelling) {
  WriteFileBytes("ARC.ZOQ", "a");
  WriteFileBytes("sub/other", "b");
  ASSERT_EQ(link("ARC.ZOQ", "hard.zoq"), 0);
  FileId id;
  ASSERT_TRUE(GetFileIdentity("ARC.ZOQ", id));
  const std::string absolute = (std::filesystem::current_path() / "ARC.ZOQ").string();
  // Every spelling, relative, through sub, absolute or by the hard link, leads to the same file
  // and must give the same identity. The one through sub works because sub/other has created that
  // directory.
  for (const std::string& spelling : {std::string(".\\ARC.ZOQ"), std::string("sub\\..\\ARC.ZOQ"),
                                      std::string("./ARC.ZOQ"), absolute, std::string("hard.zoq")}) {
    FileId other;
    ASSERT_TRUE(GetFileIdentity(spelling, other)) << spelling;
    EXPECT_EQ(other, id) << spelling;
  }
  FileId different;
  ASSERT_TRUE(GetFileIdentity("sub\\other", different));
  EXPECT_NE(different, id);
  EXPECT_FALSE(GetFileIdentity("missing", different));
}

TEST(FileTimeConversion, ZeroPassesThroughBothWays) {
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Starting from 123 shows that the function really writes the zero. A zero time has to be passed
  // through unshifted: taking the zone's hour off it would wrap the unsigned value round to a huge
  // one.
  FileTime out = FileTime::FromValue(123);
  EXPECT_TRUE(UtcToLocalFileTime(FileTime{}, out));
  EXPECT_TRUE(IsZeroFileTime(out));
  out = FileTime::FromValue(123);
  EXPECT_TRUE(LocalToUtcFileTime(FileTime{}, out));
  EXPECT_TRUE(IsZeroFileTime(out));
}

struct ZoneRow {
  const char* Zone;
  std::int64_t UtcSeconds;     // since 1970
  std::int64_t OffsetSeconds;  // local minus UTC at that instant
};

class FileTimeZones : public ::testing::TestWithParam<ZoneRow> {};

// The offset is the one of the converted instant, and the sub-second part
// survives both ways.
TEST_P(FileTimeZones, ConvertWithTheOffsetOfThatInstant) {
  TimeZone zone(GetParam().Zone);
  // For an instant before 1970 the cast wraps, but unsigned arithmetic is modulo 2^64, so the sum
  // is still right: -1000000000 seconds lead to 106444736000000000 ticks. The added 1234567 ticks
  // are the sub-second part, about 0.123 seconds.
  const std::uint64_t utcTicks =
      kFileTimeOf1970 + static_cast<std::uint64_t>(GetParam().UtcSeconds) * kFileTimeTicksPerSecond + 1234567;
  const FileTime utc = FileTime::FromValue(utcTicks);
  FileTime local, back;
  ASSERT_TRUE(UtcToLocalFileTime(utc, local));
  // West of UTC the local value is the smaller one. The unsigned difference then wraps, and the
  // cast to a signed type turns it into the negative offset, such as -18000 seconds in ticks.
  EXPECT_EQ(static_cast<std::int64_t>(local.Value() - utc.Value()),
            GetParam().OffsetSeconds * static_cast<std::int64_t>(kFileTimeTicksPerSecond));
  ASSERT_TRUE(LocalToUtcFileTime(local, back));
  EXPECT_EQ(back, utc);
}

// The zone strings count hours west of UTC as positive, so CET-1 is one hour ahead and EST5 five
// hours behind. 1579089600 and 1594814400 are noon UTC on 15 January and 15 July 2020, one in
// winter and one in summer time for both zones.
INSTANTIATE_TEST_SUITE_P(Zones, FileTimeZones,
                         ::testing::Values(ZoneRow{"UTC0", 1600000000, 0},
                                           ZoneRow{"CET-1CEST,M3.5.0,M10.5.0/3", 1579089600, 3600},
                                           ZoneRow{"CET-1CEST,M3.5.0,M10.5.0/3", 1594814400, 7200},
                                           ZoneRow{"EST5EDT,M3.2.0,M11.1.0", 1579089600, -18000},
                                           ZoneRow{"EST5EDT,M3.2.0,M11.1.0", 1594814400, -14400},
                                           // 03:30 local, just after the spring change: the offset of
                                           // the local reading taken as UTC would be an hour off.
                                           ZoneRow{"EST5EDT,M3.2.0,M11.1.0", 1583652600, -14400},
                                           ZoneRow{"CET-1CEST,M3.5.0,M10.5.0/3", -1000000000, 3600}));

struct CalendarRow {
  std::uint64_t Ticks;
  CalendarTime Expected;
};

class FileTimeToCalendarRows : public ::testing::TestWithParam<CalendarRow> {};

TEST_P(FileTimeToCalendarRows, GivesTheDateAndTime) {
  // The value is split as it stands, with no time zone applied; the fields are then compared one
  // by one, so a failure shows which of them is off.
  const CalendarTime got = FileTimeToCalendar(FileTime::FromValue(GetParam().Ticks));
  const CalendarTime& want = GetParam().Expected;
  EXPECT_EQ(got.Year, want.Year);
  EXPECT_EQ(got.Month, want.Month);
  EXPECT_EQ(got.Day, want.Day);
  EXPECT_EQ(got.Hour, want.Hour);
  EXPECT_EQ(got.Minute, want.Minute);
  EXPECT_EQ(got.Second, want.Second);
}

// Ticks are 100 ns since 1601. 314496010000000 are 31449601 seconds, that is 364 days and 1
// second, which is the last day of 1601. The 9999999 extra ticks fall one short of a second and
// must be cut off, not rounded up to 57. 2000 has a 29 February and 2100 has none, so these two
// rows check the century rule of leap years from both sides.
INSTANTIATE_TEST_SUITE_P(Dates, FileTimeToCalendarRows,
                         ::testing::Values(CalendarRow{0, {1601, 1, 1, 0, 0, 0}},
                                           CalendarRow{314496010000000ull, {1601, 12, 31, 0, 0, 1}},
                                           CalendarRow{116444736000000000ull, {1970, 1, 1, 0, 0, 0}},
                                           CalendarRow{125963012960000000ull + 9999999, {2000, 2, 29, 12, 34, 56}},
                                           CalendarRow{157521023990000000ull, {2100, 3, 1, 23, 59, 59}},
                                           CalendarRow{134424302450000000ull, {2026, 12, 22, 16, 24, 5}},
                                           CalendarRow{2650467743990000000ull, {9999, 12, 31, 23, 59, 59}}));

}  // namespace
