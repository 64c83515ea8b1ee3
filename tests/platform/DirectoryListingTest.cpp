/*
 * Creates files, directories, links and a pipe in a temporary working directory and compares what
 * ListDirectory reports with what was created. An empty path lists the working directory itself,
 * which is how most tests call it. NamesOf reduces a listing to its order, while Find picks one
 * entry for a look at its attributes, size, times or identity. The later tests cover '\' as a
 * separator in a path and as an ordinary byte in a file's own name.
 */
#include "platform/DirectoryListing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/PathSeparators.h"
#include "platform/File.h"
#include "platform/SystemPath.h"
#include "platform/WorkingDirectory.h"
#include "support/FileBytes.h"

namespace {

class DirectoryListingTest : public InTempDirectory {};

std::vector<std::string> NamesOf(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& e : entries) names.push_back(e.Name);
  return names;
}

// Null when the name is not listed. The pointer goes into the caller's vector, so it is valid only
// until that vector changes or is filled again.
const DirectoryEntry* Find(const std::vector<DirectoryEntry>& entries, const std::string& name) {
  for (const DirectoryEntry& e : entries)
    if (e.Name == name) return &e;
  return nullptr;
}

// The files are created out of order, so the expected order can't come from creation. Upper-casing
// matters for "_x": '_' (0x5F) lies above 'Z' (0x5A) but below 'a' (0x61), so comparing
// lower-cased names would put it first.
TEST_F(DirectoryListingTest, SortsByUpperCasedNameWithoutDotEntries) {
  for (const char* name : {"b", "a", "_x", "Z", "C", "A", "ab", "a.b"}) WriteFileBytes(name, "");
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("", entries));
  // '.' (0x2E) < letters < '_' (0x5F) once letters are upper-cased; names
  // equal but for case keep the upper-case one first.
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"A", "a", "a.b", "ab", "b", "C", "Z", "_x"}));
}

TEST_F(DirectoryListingTest, GivesAttributesSizeAndIdentity) {
  WriteFileBytes("plain.txt", "12345");
  WriteFileBytes("ro.txt", "1");
  // Without a write bit the entry must gain kAttributeReadOnly. The same holds for rodir below,
  // where 0555 keeps the directory searchable.
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  std::filesystem::create_directory("dir");
  std::filesystem::create_directory("rodir");
  ASSERT_EQ(chmod("rodir", 0555), 0);
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("", entries));
  // Exactly the four entries created, so "." and ".." are not among them. Stopping here also keeps
  // the lookups below from going on with an incomplete listing.
  ASSERT_EQ(entries.size(), 4u);
  const DirectoryEntry* plain = Find(entries, "plain.txt");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Attributes, kAttributeArchive);
  EXPECT_EQ(plain->Size, 5u);
  FileId id;
  ASSERT_TRUE(GetFileIdentity("plain.txt", id));
  // A listing and a direct query by name must agree on the identity, or comparing the two could
  // not recognise a file met during a walk.
  EXPECT_EQ(plain->Id, id);
  EXPECT_FALSE(IsZeroFileTime(plain->LastWriteTime));
  EXPECT_EQ(Find(entries, "ro.txt")->Attributes, kAttributeArchive | kAttributeReadOnly);
  EXPECT_EQ(Find(entries, "dir")->Attributes, kAttributeDirectory);
  EXPECT_EQ(Find(entries, "rodir")->Attributes, kAttributeDirectory | kAttributeReadOnly);
}

TEST_F(DirectoryListingTest, TimesAreUtcFileTimes) {
  WriteFileBytes("t.txt", "");
  // utimensat takes the access time first, then the modification time. The 300 nanoseconds are 3
  // ticks of 100 ns.
  const timespec times[2] = {{1000000000, 300}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "t.txt", times, 0), 0);
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("", entries));
  ASSERT_EQ(entries.size(), 1u);
  // 116444736000000000 is the start of 1970 in 100 ns ticks since 1601. Adding 1000000000 seconds
  // of 10000000 ticks and the 3 ticks gives 126444736000000003.
  EXPECT_EQ(entries[0].LastAccessTime.Value(), 116444736000000000ull + 1000000000ull * 10000000ull + 3);
  EXPECT_EQ(entries[0].LastWriteTime.Value(), 116444736000000000ull + 1100000000ull * 10000000ull);
}

TEST_F(DirectoryListingTest, MarksLinksThatMustNotBeWalked) {
  WriteFileBytes("target.txt", "abc");
  std::filesystem::create_directory("dir");
  std::filesystem::create_directory_symlink("dir", "dirlink");
  std::filesystem::create_symlink("target.txt", "filelink");
  std::filesystem::create_symlink("nothing", "dangling");
  // The pipe is neither a link nor a regular file, yet it must carry the link mark too: opening a
  // FIFO for reading can block until a writer appears.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("", entries));
  EXPECT_NE(Find(entries, "dirlink")->Attributes & kAttributeLink, 0u);
  EXPECT_NE(Find(entries, "dangling")->Attributes & kAttributeLink, 0u);
  EXPECT_NE(Find(entries, "pipe")->Attributes & kAttributeLink, 0u);
  EXPECT_EQ(Find(entries, "dir")->Attributes & kAttributeLink, 0u);
  // A link to a file is that file.
  const DirectoryEntry* fileLink = Find(entries, "filelink");
  EXPECT_EQ(fileLink->Attributes, kAttributeArchive);
  // 3 is the size of the target's "abc"; the link itself would measure 10, the length of the path
  // "target.txt".
  EXPECT_EQ(fileLink->Size, 3u);
  EXPECT_EQ(fileLink->Id, Find(entries, "target.txt")->Id);
}

TEST_F(DirectoryListingTest, ListsABackslashPathAndFailsOnAMissingOne) {
  WriteFileBytes("a/b/c.txt", "");
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("a\\b", entries));
  EXPECT_EQ(NamesOf(entries), std::vector<std::string>{"c.txt"});
  // entries still holds c.txt from the call before, so the check that follows shows that a failed
  // listing empties the vector instead of leaving old names in it.
  EXPECT_FALSE(ListDirectory("a\\missing", entries));
  EXPECT_TRUE(entries.empty());
  // The path exists but is a file, which must fail like a missing directory rather than give an
  // empty listing.
  EXPECT_FALSE(ListDirectory("a\\b\\c.txt", entries));
}

// A '\' of a file's own name is listed as kNameBackslash: the name reaches
// that one file again (never "a" and "b.txt" below it), in the order of the
// real name, and a library caller's path with a '\' gives the same name.
TEST_F(DirectoryListingTest, AFileNameWithABackslashIsListedUnderItsOwnName) {
  // Here '\' is an ordinary byte of the name, so this file lies in the working directory. The next
  // line makes the directory a with its own b.txt, the file that a wrong translation would reach.
  WriteFileBytes("a\\b.txt", "own name");
  WriteFileBytes("a/b.txt", "below a");
  WriteFileBytes("a[.txt", "");  // '[' 0x5B sorts just below '\\' 0x5C
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("", entries));
  const std::string name = std::string("a") + kNameBackslash + "b.txt";
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a", "a[.txt", name}));
  EXPECT_EQ(Find(entries, name)->Attributes, kAttributeArchive);
  EXPECT_EQ(NameOfSystemPath("a\\b.txt"), name);
  File file;
  ASSERT_TRUE(file.OpenRead(name, File::Lock::None));
  std::uint64_t length = 0;
  ASSERT_TRUE(file.GetLength(length));
  // The length tells the two files apart: "own name" has 8 bytes, "below a" has 7.
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(PathExists(name));
  EXPECT_FALSE(PathExists(std::string("a") + kNameBackslash + "c.txt"));
}

}  // namespace
