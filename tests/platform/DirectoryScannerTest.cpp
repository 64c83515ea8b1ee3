/*
 * Walks a small directory tree with DirectoryScanner and checks which files come out, in which
 * order and with which metadata. The scanner is pulled: Next returns 0 when it has moved to a file
 * and 1 once the walk is over, and the path, size, attributes and times read in between belong to
 * that current file. A MaskList decides the selection through masks, excluded names and excluded
 * identities. Walk collects the paths where only the sequence matters; other tests drive the
 * scanner step by step to change the tree or read metadata midway.
 */
#include "platform/DirectoryScanner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/MaskList.h"
#include "platform/File.h"
#include "platform/WorkingDirectory.h"
#include "support/FileBytes.h"

namespace {

// Files that have an attribute in skip are passed over; the default 0 passes none. A nonzero
// answer from Next ends the loop.
std::vector<std::string> Walk(const MaskList& masks, bool recurse, std::uint32_t skip = 0) {
  DirectoryScanner scanner(masks, recurse, skip);
  std::vector<std::string> paths;
  while (scanner.Next() == 0) paths.push_back(scanner.CurrentPath());
  return paths;
}

MaskList Masks(std::initializer_list<const char*> masks, std::initializer_list<const char*> excluded = {}) {
  MaskList list;
  for (const char* m : masks) list.AddMask(m);
  for (const char* e : excluded) list.AddExcludedName(e);
  return list;
}

// a.txt  B.TXT  c.doc  dir1\{a1.txt dir2\{deep.txt} x.txt}  empty\  m.txt
class ScanTree : public InTempDirectory {
 protected:
  // The base SetUp has to come first, since the relative names below must land in its temporary
  // directory. Each file contains its own path as text, so sizes can be read off the names:
  // dir1/x.txt has 10 bytes, c.doc has 5.
  void SetUp() override {
    InTempDirectory::SetUp();
    for (const char* name : {"a.txt", "B.TXT", "c.doc", "dir1/a1.txt", "dir1/dir2/deep.txt", "dir1/x.txt", "m.txt"})
      WriteFileBytes(name, name);
    std::filesystem::create_directory("empty");
  }
};

struct ScanRow {
  const char* What;
  std::vector<const char*> MaskNames;
  std::vector<const char*> Excluded;
  bool Recurse;
  std::vector<std::string> Expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's description when a case
// fails. It must stay in the namespace of ScanRow for that.
std::ostream& operator<<(std::ostream& out, const ScanRow& row) { return out << row.What; }

class ScanRows : public ScanTree, public ::testing::WithParamInterface<ScanRow> {};

TEST_P(ScanRows, YieldsTheSelectedFilesInWalkOrder) {
  MaskList list;
  for (const char* m : GetParam().MaskNames) list.AddMask(m);
  for (const char* e : GetParam().Excluded) list.AddExcludedName(e);
  EXPECT_EQ(Walk(list, GetParam().Recurse), GetParam().Expected);
}

// Files and directories share one case-insensitive order, so dir1 is walked between c.doc and
// m.txt, and dir2 before x.txt. Masks ignore case, as "*.txt" finds B.TXT, while excluded names do
// not. "*" selects none of the root's files, which all have an extension. Excluding "x.txt" leaves
// dir1\x.txt in, because an exclusion is compared with the whole relative path. In the row with
// "dir1\\x.txt", the file is found by the second mask.
const ScanRow kScanRows[] = {
    {"no recursion yields no directory and enters none", {"*.*"}, {}, false, {"a.txt", "B.TXT", "c.doc", "m.txt"}},
    {"directory names are never yielded even when they match", {"*", "dir1", "empty"}, {}, false, {}},
    {"recursion is depth-first pre-order with paths root first",
     {"*.*"},
     {},
     true,
     {"a.txt", "B.TXT", "c.doc", "dir1\\a1.txt", "dir1\\dir2\\deep.txt", "dir1\\x.txt", "m.txt"}},
    {"masks match the bare name in every directory",
     {"*.txt"},
     {},
     true,
     {"a.txt", "B.TXT", "dir1\\a1.txt", "dir1\\dir2\\deep.txt", "dir1\\x.txt", "m.txt"}},
    {"a mask with a directory part matches nothing", {"dir1\\x.txt", "x.txt"}, {}, true, {"dir1\\x.txt"}},
    {"any of several masks", {"*.doc", "m.*"}, {}, true, {"c.doc", "m.txt"}},
    {"no masks select nothing", {}, {}, true, {}},
    {"excluded names are whole relative paths",
     {"*.txt"},
     {"a.txt", "x.txt", "dir1\\dir2\\deep.txt"},
     true,
     {"B.TXT", "dir1\\a1.txt", "dir1\\x.txt", "m.txt"}},
    {"excluded names are case-sensitive", {"*.txt"}, {"A.TXT", "b.txt"}, false, {"a.txt", "B.TXT", "m.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ScanRows, ::testing::ValuesIn(kScanRows));

TEST_F(ScanTree, NextKeepsAnsweringOneAfterTheEnd) {
  const MaskList list = Masks({"*.*"});
  DirectoryScanner scanner(list, false, 0);
  int found = 0;
  while (scanner.Next() == 0) ++found;
  EXPECT_EQ(found, 4);
  // Created after the end was reached: a scanner that has answered 1 does not look at the
  // directory again.
  WriteFileBytes("late.txt", "");
  EXPECT_EQ(scanner.Next(), 1);
  EXPECT_EQ(scanner.Next(), 1);
}

TEST_F(ScanTree, SkipAttributesPassFilesOverButReadOnlyDirectoriesAreEntered) {
  ASSERT_EQ(chmod("B.TXT", 0444), 0);
  ASSERT_EQ(chmod("dir1/dir2", 0555), 0);
  // With the read-only bit in skip, B.TXT drops out, and so does deep.txt, whose directory dir2 is
  // read-only. The second walk skips nothing and brings both back.
  EXPECT_EQ(Walk(Masks({"*.*"}), true, kAttributeReadOnly),
            (std::vector<std::string>{"a.txt", "c.doc", "dir1\\a1.txt", "dir1\\x.txt", "m.txt"}));
  EXPECT_EQ(
      Walk(Masks({"*.txt"}), true, 0),
      (std::vector<std::string>{"a.txt", "B.TXT", "dir1\\a1.txt", "dir1\\dir2\\deep.txt", "dir1\\x.txt", "m.txt"}));
}

TEST_F(ScanTree, ADirectoryThatCannotBeSearchedIsWalkedAsEmpty) {
  const MaskList list = Masks({"*.*"});
  DirectoryScanner scanner(list, true, 0);
  // The first Next reads the root's listing, which still has dir1 in it. Removing the directory
  // earlier would only test a tree without it.
  ASSERT_EQ(scanner.Next(), 0);
  EXPECT_EQ(scanner.CurrentPath(), "a.txt");
  // Listed with the root but gone before the walk reaches it.
  std::filesystem::remove_all("dir1");
  // The vanished directory contributes no path and does not end the walk: m.txt, which sorts
  // behind it, is still found.
  std::vector<std::string> rest;
  while (scanner.Next() == 0) rest.push_back(scanner.CurrentPath());
  EXPECT_EQ(rest, (std::vector<std::string>{"B.TXT", "c.doc", "m.txt"}));
}

TEST_F(ScanTree, ExcludedIdentityCatchesEverySpellingOfTheArchive) {
  WriteFileBytes("ARC.ZOQ", "archive");
  // A hard link and a symbolic link give the archive two more paths with the same identity. The
  // symbolic link's target is resolved from dir1, hence the "../".
  ASSERT_EQ(link("ARC.ZOQ", "dir1/same.zoq"), 0);
  std::filesystem::create_symlink("../ARC.ZOQ", "dir1/link.zoq");
  MaskList list = Masks({"*.zoq"});
  FileId id;
  // One success is enough. The tree has no directory sub for the first spelling to pass through,
  // so the second is there to supply the identity.
  ASSERT_TRUE(GetFileIdentity("sub\\..\\ARC.ZOQ", id) || GetFileIdentity(".\\ARC.ZOQ", id));
  // This walk without the exclusion shows that the mask does select all three paths, so the empty
  // result below can only come from the identity.
  EXPECT_EQ(Walk(list, true), (std::vector<std::string>{"ARC.ZOQ", "dir1\\link.zoq", "dir1\\same.zoq"}));
  list.AddExcludedId(id);
  EXPECT_TRUE(Walk(list, true).empty());
}

TEST_F(ScanTree, LinkedDirectoriesAreNotEnteredAndLinkedFilesAreFiles) {
  std::filesystem::create_directory_symlink("dir1", "alink");
  // "." is resolved from dir1, so loop leads back to dir1 itself, and entering it would repeat the
  // same directory level after level. Following alink would likewise list deep.txt a second time.
  std::filesystem::create_directory_symlink(".", "dir1/loop");
  std::filesystem::create_symlink("c.doc", "flink.doc");
  const MaskList list = Masks({"*.doc", "deep.*"});
  DirectoryScanner scanner(list, true, 0);
  std::vector<std::string> paths;
  while (scanner.Next() == 0) {
    paths.push_back(scanner.CurrentPath());
    if (scanner.CurrentPath() == "flink.doc") {
      EXPECT_EQ(scanner.GetSize(), 5u);
      EXPECT_EQ(scanner.GetAttributes(), kAttributeArchive);
    }
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"c.doc", "dir1\\dir2\\deep.txt", "flink.doc"}));
}

TEST_F(ScanTree, GivesSizeAttributesAndLocalTimes) {
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_EQ(chmod("dir1/x.txt", 0444), 0);
  // 2020-01-15 12:00 UTC, when the zone above is one hour ahead of UTC; its summer time runs from
  // the last Sunday in March to the last Sunday in October.
  const std::int64_t winterNoonUtc = 1579089600;
  const timespec times[2] = {{winterNoonUtc + 100, 0}, {winterNoonUtc, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "dir1/x.txt", times, 0), 0);
  const MaskList list = Masks({"x.txt"});
  DirectoryScanner scanner(list, true, 0);
  ASSERT_EQ(scanner.Next(), 0);
  EXPECT_EQ(scanner.CurrentPath(), "dir1\\x.txt");
  EXPECT_EQ(scanner.GetSize(), 10u);
  EXPECT_EQ(scanner.GetAttributes(), kAttributeArchive | kAttributeReadOnly);
  FileTime t;
  scanner.GetLastWriteTime(t);
  // The scanner gives local time, unlike the listing: 3600 seconds are the winter offset. The
  // access time below has 3700, the same offset plus the 100 seconds it was set later.
  EXPECT_EQ(t.Value(), kFileTimeOf1970 + (winterNoonUtc + 3600) * kFileTimeTicksPerSecond);
  scanner.GetLastAccessTime(t);
  EXPECT_EQ(t.Value(), kFileTimeOf1970 + (winterNoonUtc + 3700) * kFileTimeTicksPerSecond);
  scanner.GetCreationTime(t);  // zero where the file system keeps no birth time
  if (!IsZeroFileTime(t)) {
    // The file was made during this run and utimensat does not set a birth time, so it must be
    // later than the 2020 times given to the file.
    EXPECT_GT(t.Value(), kFileTimeOf1970 + winterNoonUtc * kFileTimeTicksPerSecond);
  }
  EXPECT_EQ(scanner.Next(), 1);
}

TEST_F(ScanTree, OnlyEmptyDirectoriesYieldNothing) {
  std::filesystem::current_path("empty");
  std::filesystem::create_directories("a/b/c");
  EXPECT_TRUE(Walk(Masks({"*.*", "*"}), true).empty());
}

}  // namespace
