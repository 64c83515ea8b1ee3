// The tree of a mount: directories made up from the names, the later of two
// items of one path shown, names that would need a file and a directory at
// one place hidden, and every entry found by its parent and name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mount/MountTree.h"

namespace {

// The node at a '/' path, or -1.
long Find(const MountTree& tree, const std::string& path) {
  std::uint32_t node = MountTree::kRoot;
  std::size_t start = 0;
  // An empty path skips the loop and gives the root. For "b/deep/a.txt" the pieces start at 0, 2
  // and 7; start then becomes 13, past the 12 characters, and the loop ends.
  while (start < path.size()) {
    // The last piece has no '/' after it: find gives npos, which min cuts down to the path's
    // length.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const auto found = tree.Lookup(node, std::string_view(path).substr(start, end - start));
    if (!found) return -1;
    node = *found;
    start = end + 1;
  }
  return node;
}

// Keeps the order in which Children stands, so comparing the result with a list also checks the
// sorting.
std::vector<std::string> Listing(const MountTree& tree, std::uint32_t directory) {
  std::vector<std::string> names;
  for (std::uint32_t child : tree.Node(directory).Children) names.push_back(tree.Node(child).Name);
  return names;
}

TEST(MountTree, MakesUpDirectoriesAndSortsEveryListing) {
  MountTree tree;
  EXPECT_EQ(tree.Add(0, "b\\z.txt"), MountTree::Added::Shown);
  EXPECT_EQ(tree.Add(1, "b\\deep\\a.txt"), MountTree::Added::Shown);
  EXPECT_EQ(tree.Add(2, "a.txt"), MountTree::Added::Shown);
  EXPECT_EQ(tree.Add(3, "B"), MountTree::Added::Shown) << "case tells names apart";
  // Every test here calls Finish after its last Add and before its first lookup or listing.
  tree.Finish();
  // Names sort by byte value, capitals before small letters: 'B' is 0x42, 'a' 0x61 and 'b' 0x62.
  EXPECT_EQ(Listing(tree, MountTree::kRoot), (std::vector<std::string>{"B", "a.txt", "b"}));
  const long b = Find(tree, "b");
  ASSERT_GE(b, 0);
  EXPECT_TRUE(tree.Node(b).Directory);
  // Only directories directly below are counted: deep, but not the file z.txt.
  EXPECT_EQ(tree.Node(b).Subdirectories, 1u);
  EXPECT_EQ(Listing(tree, b), (std::vector<std::string>{"deep", "z.txt"}));
  const long deep = Find(tree, "b/deep/a.txt");
  ASSERT_GE(deep, 0);
  EXPECT_EQ(tree.Node(deep).Item, 1u);
  EXPECT_EQ(tree.Node(tree.Node(deep).Parent).Name, "deep");
  // Just b counts; B is a file, and deep belongs to b.
  EXPECT_EQ(tree.Node(MountTree::kRoot).Subdirectories, 1u);
  EXPECT_EQ(Find(tree, "b/nothing"), -1);
  EXPECT_EQ(Find(tree, "a.txt/x"), -1) << "a file has no entries";
}

struct CollisionCase {
  const char* What;
  std::vector<std::string> Names;  // in archive order
  // Read at the same index as Names, so both lists need the same length.
  std::vector<MountTree::Added> Outcomes;
  const char* Path;  // looked up afterwards
  long Item;         // the item shown there; -1 none, -2 a directory
};

class MountTreeCollision : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(MountTreeCollision, LeavesWhatExtractionWouldLeave) {
  const CollisionCase& c = GetParam();
  MountTree tree;
  // The position in Names doubles as the item number, which is why a case's Item can name the
  // winner: with three items called "a", the last one, 2, is expected.
  for (std::size_t i = 0; i < c.Names.size(); ++i)
    EXPECT_EQ(tree.Add(static_cast<std::uint32_t>(i), c.Names[i]), c.Outcomes[i]) << c.What << ": " << c.Names[i];
  tree.Finish();
  const long node = Find(tree, c.Path);
  if (c.Item == -1) {
    EXPECT_EQ(node, -1) << c.What;
  } else if (c.Item == -2) {
    // Stops the case here if nothing was found, as -1 must not be used as a node number below.
    ASSERT_GE(node, 0) << c.What;
    EXPECT_TRUE(tree.Node(node).Directory) << c.What;
  } else {
    ASSERT_GE(node, 0) << c.What;
    EXPECT_FALSE(tree.Node(node).Directory) << c.What;
    EXPECT_EQ(tree.Node(node).Item, c.Item) << c.What;
  }
}

using A = MountTree::Added;

// A later file takes the place of an earlier file, but never that of a directory, and a file is
// not turned into a directory by a later name. In both mixed cases the first entry stays and the
// newcomer is hidden.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountTreeCollision,
    ::testing::Values(
        CollisionCase{
            "the later of two items is shown", {"x\\a.txt", "x\\a.txt"}, {A::Shown, A::Replaced}, "x/a.txt", 1},
        CollisionCase{"three of one name", {"a", "a", "a"}, {A::Shown, A::Replaced, A::Replaced}, "a", 2},
        CollisionCase{
            "spellings of one path", {"x\\a", "x/a", "x\\.\\a"}, {A::Shown, A::Replaced, A::Replaced}, "x/a", 2},
        CollisionCase{"a file where a directory stands", {"x\\a", "x"}, {A::Shown, A::Hidden}, "x", -2},
        CollisionCase{"a directory through a file", {"x", "x\\a"}, {A::Shown, A::Hidden}, "x", 0},
        CollisionCase{"nothing below that file", {"x", "x\\a"}, {A::Shown, A::Hidden}, "x/a", -1},
        CollisionCase{"a hidden name leaves no directory", {"d\\..\\x", "ok"}, {A::Hidden, A::Shown}, "d", -1}));

// Item i stands at d<i % 100>/f<i>, with the separator given.
std::string ManyName(std::uint32_t i, char separator) {
  // Item 205, for example, becomes d5, the separator and f205; no two items share a path, so none
  // replaces another.
  std::string name = "d";
  name += std::to_string(i % 100);
  name += separator;
  name += 'f';
  name += std::to_string(i);
  return name;
}

TEST(MountTree, FindsEveryOneOfManyEntries) {
  MountTree tree;
  constexpr std::uint32_t kItems = 100000;
  for (std::uint32_t i = 0; i < kItems; ++i) ASSERT_EQ(tree.Add(i, ManyName(i, '\\')), A::Shown);
  tree.Finish();
  // The root, the directories d0 to d99 and one node per item: 100101.
  EXPECT_EQ(tree.Size(), 1 + 100 + kItems);
  // A sample of 101 items. Since 997 shares no factor with 100, the steps pass through all 100
  // directories.
  for (std::uint32_t i = 0; i < kItems; i += 997) {
    const long node = Find(tree, ManyName(i, '/'));
    ASSERT_GE(node, 0) << i;
    EXPECT_EQ(tree.Node(node).Item, i);
  }
  // Goes from d7 up to the root, whose children are the directories alone; the files lie one level
  // deeper.
  EXPECT_EQ(tree.Node(tree.Node(Find(tree, "d7")).Parent).Children.size(), 100u);
}

}  // namespace
