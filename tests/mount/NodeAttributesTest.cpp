// What stat shows of the mount's entries.
#include <gtest/gtest.h>

#include "mount/NodeAttributes.h"

namespace {

// The odd 5 ns make it visible whether the nanoseconds are carried over along with the seconds.
constexpr timespec kArchiveTime{1700000000, 5};

TEST(NodeAttributes, FilesShowTheirItemAndDirectoriesTheArchive) {
  MountTree tree;
  // Two names make four nodes below the root: d, ro.txt, e and rw.txt. The lookups further down
  // are dereferenced unchecked and rely on both having been added.
  ASSERT_EQ(tree.Add(0, "d\\ro.txt"), MountTree::Added::Shown);
  ASSERT_EQ(tree.Add(1, "d\\e\\rw.txt"), MountTree::Added::Shown);
  tree.Finish();
  const MountOwner owner{1234, 5678, kArchiveTime};
  const std::uint32_t d = *tree.Lookup(MountTree::kRoot, "d");
  const std::uint32_t ro = *tree.Lookup(d, "ro.txt");
  const std::uint32_t rw = *tree.Lookup(*tree.Lookup(d, "e"), "rw.txt");

  ItemFacts readOnly;
  readOnly.Size = 1000;
  readOnly.PackedSize = 513;
  readOnly.ReadOnly = true;
  readOnly.Modified = {1500000000, 123456700};
  readOnly.Accessed = {1600000000, 0};
  const struct stat a = NodeAttributes(tree, ro, readOnly, owner);
  EXPECT_EQ(a.st_mode, S_IFREG | 0444);
  EXPECT_EQ(a.st_size, 1000);
  EXPECT_EQ(a.st_blocks, 2) << "513 packed bytes take two blocks of 512";
  EXPECT_EQ(a.st_nlink, 1u);
  EXPECT_EQ(a.st_ino, InodeOf(ro));
  EXPECT_EQ(a.st_uid, 1234u);
  EXPECT_EQ(a.st_gid, 5678u);
  EXPECT_EQ(a.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(a.st_mtim.tv_nsec, 123456700);
  // The item has no change time of its own in these facts; st_ctim repeats the modification time.
  EXPECT_EQ(a.st_ctim.tv_sec, 1500000000);
  EXPECT_EQ(a.st_atim.tv_sec, 1600000000);

  ItemFacts writable;
  writable.Size = 7;
  writable.PackedSize = 0;
  const struct stat b = NodeAttributes(tree, rw, writable, owner);
  EXPECT_EQ(b.st_mode, S_IFREG | 0644) << "no execute bits";
  // This is what tells the two sizes apart: Size 7 would need one block, PackedSize 0 needs none.
  // Above, 513 and 1000 both round up to two.
  EXPECT_EQ(b.st_blocks, 0);

  // Empty facts are enough for a directory, whose times come from the owner's archive time.
  const struct stat dir = NodeAttributes(tree, d, {}, owner);
  EXPECT_EQ(dir.st_mode, S_IFDIR | 0755);
  EXPECT_EQ(dir.st_nlink, 3u) << "itself, its entry in the root and e's '..'";
  EXPECT_EQ(dir.st_mtim.tv_sec, kArchiveTime.tv_sec);
  EXPECT_EQ(dir.st_blocks, 0);
  EXPECT_EQ(NodeAttributes(tree, MountTree::kRoot, {}, owner).st_ino, 1u) << "FUSE's root";
}

TEST(NodeAttributes, TimesKeepTheirTicksAndAMissingOneIsTheArchives) {
  // 2023-11-14 22:13:20 UTC and 1234567 ticks of 100 ns.
  const std::uint64_t fileTime = (1700000000ull + 11644473600ull) * 10000000ull + 1234567;
  // File times count from 1601, 11644473600 seconds before 1970. The 1234567 ticks left over a
  // whole second are 123456700 ns.
  const timespec t = ItemTime(1700000000, fileTime, kArchiveTime);
  EXPECT_EQ(t.tv_sec, 1700000000);
  EXPECT_EQ(t.tv_nsec, 123456700);
  // With both times zero the fallback is returned whole, nanoseconds included.
  const timespec none = ItemTime(0, 0, kArchiveTime);
  EXPECT_EQ(none.tv_sec, kArchiveTime.tv_sec);
  EXPECT_EQ(none.tv_nsec, kArchiveTime.tv_nsec);
}

}  // namespace
