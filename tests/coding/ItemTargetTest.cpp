// The target of an extracted item on its own: which names are refused and
// why, where a name lands below the output directory, what is created on
// the way, and when the front end is asked about an existing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "coding/ItemTarget.h"
#include "platform/ExtractedFile.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Answers from a script and writes down every call.
class ScriptedHooks : public ItemTargetHooks {
 public:
  // One scripted answer; NewName is used only when the answer asks for another name.
  struct Step {
    Answer Given;
    std::string NewName;  // for Answer::NewName
  };
  explicit ScriptedHooks(std::vector<Step> script = {}) : Script(std::move(script)) {}
  void OnDirectoryCreated(const std::string& path) override { Created.push_back(path); }
  // Notes the path as it was asked about, before a new name overwrites it. Once the script is used
  // up the answer is Skip, so a target that goes on asking comes to an end and the extra question
  // shows in Asked.
  Answer OnTaken(std::string& path) override {
    Asked.push_back(path);
    if (Next >= Script.size()) return Answer::Skip;
    const Step& step = Script[Next++];
    if (step.Given == Answer::NewName) path = step.NewName;
    return step.Given;
  }
  std::vector<std::string> Created;
  std::vector<std::string> Asked;

 private:
  std::vector<Step> Script;
  std::size_t Next = 0;
};

class ItemTargetTest : public ::testing::Test {
 protected:
  // Only names the directory. Tests that need it to exist create it themselves, and others check
  // that Prepare does so.
  std::string Out() const { return (dir.Path() / "out").string(); }
  TempDir dir;
};

TEST_F(ItemTargetTest, RefusedNamesAndTheirReasons) {
  fs::create_directory(Out());
  fs::create_directory(dir.Path() / "elsewhere");
  // The link lies inside the output directory and leads out of it, so a name that passes through
  // it would land in "elsewhere".
  fs::create_directory_symlink(dir.Path() / "elsewhere", Out() + "/link");
  // Builds 256 one-letter levels joined by 255 separators, 511 characters in all: no single part
  // is long, yet the name is refused.
  std::string deep = "l";
  for (int i = 1; i < 256; ++i) deep += "\\l";
  const struct {
    std::string Name;
    TargetRefusal Refusal;
    const char* Reason;
  } cases[] = {
      {"..\\up.txt", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"sub\\..\\..\\up.txt", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"\\root.txt", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"/root.txt", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"c:drive.txt", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"dir\\", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"", TargetRefusal::UnsafeName, "not a safe relative path"},
      {"link\\a.txt", TargetRefusal::SymbolicLink, "path goes through a symbolic link"},
      {"link\\deeper\\a.txt", TargetRefusal::SymbolicLink, "path goes through a symbolic link"},
      // Checked before the link: nothing of such a name is looked at.
      {"link\\" + std::string(4096, 'n'), TargetRefusal::NameTooLong, "name too long"},
      {std::string(256, 'n') + "\\a.txt", TargetRefusal::NameTooLong, "name too long"},
      {deep, TargetRefusal::NameTooLong, "name too long"},
  };
  for (const auto& c : cases) {
    // The label is cut to 40 characters because some of the names run to thousands.
    SCOPED_TRACE(c.Name.substr(0, 40));
    ScriptedHooks hooks;
    ItemTarget target;
    ASSERT_EQ(target.Prepare(c.Name, Out(), hooks), ItemTarget::Outcome::Refused);
    EXPECT_EQ(target.Refusal(), c.Refusal);
    EXPECT_EQ(RefusalReason(target.Refusal()), c.Reason);
    // A refusal comes without a question to the front end, so no answer of its can let such a name
    // through.
    EXPECT_TRUE(hooks.Asked.empty());
  }
  EXPECT_TRUE(fs::is_empty(dir.Path() / "elsewhere"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out()), fs::directory_iterator()), 1) << "only the link";
}

TEST_F(ItemTargetTest, WhereANameLandsAndWhatIsMadeOnTheWay) {
  const std::string out = Out();
  // The order of the cases matters. The first one creates the output directory, so the later ones
  // expect to hear only of levels below it. A separator already at the end of the directory, of
  // either kind, is kept and not doubled.
  const struct {
    const char* Label;
    std::string Directory;
    const char* Name;
    std::string Path;
    const char* FileName;
    std::vector<std::string> Created;
  } cases[] = {
      {"below a new output directory", out, "sub\\a.txt", out + "\\sub\\a.txt", "a.txt", {out, out + "\\sub"}},
      {"output directory with its separator", out + "\\", "b.txt", out + "\\b.txt", "b.txt", {}},
      {"output directory with '/'", out + "/", "sub2\\c.txt", out + "/sub2\\c.txt", "c.txt", {out + "/sub2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    ScriptedHooks hooks;
    ItemTarget target;
    ASSERT_EQ(target.Prepare(c.Name, c.Directory, hooks), ItemTarget::Outcome::Ready);
    EXPECT_EQ(target.OutputPath(), c.Path);
    // Path and OutputPath agree here because no new name was given.
    EXPECT_EQ(target.Path(), c.Path);
    EXPECT_EQ(target.FileName(), c.FileName);
    EXPECT_TRUE(target.Directory().IsOpen());
    // Created is compared as a list, so parents must be reported before their children and
    // existing directories not at all.
    EXPECT_EQ(hooks.Created, c.Created);
  }
  EXPECT_TRUE(fs::is_directory(dir.Path() / "out" / "sub"));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "out" / "sub2"));
}

// The front end hears of an existing file only when there is one, for the
// name typed as well; what it answers decides the outcome.
TEST_F(ItemTargetTest, TheFrontEndIsAskedWhileTheNameIsTaken) {
  using Answer = ItemTargetHooks::Answer;
  fs::create_directory(Out());
  WriteFileBytes(Out() + "/a.txt", "old");
  WriteFileBytes(Out() + "/taken.txt", "old");
  const std::string a = Out() + "\\a.txt";
  // A path outside the output directory: a new name stands for the complete path and isn't placed
  // below Out().
  const std::string free = (dir.Path() / "free.txt").string();
  const std::string taken = (dir.Path() / "out" / "taken.txt").string();
  // Asked lists the paths in the order of the questions. When the new name is taken too, the
  // second question is about that new path, and Path keeps it even though the item is then
  // skipped.
  const struct {
    const char* Label;
    const char* Name;
    std::vector<ScriptedHooks::Step> Script;
    ItemTarget::Outcome Outcome;
    std::vector<std::string> Asked;
    std::string Path;
  } cases[] = {
      {"a free name is not asked about", "new.txt", {}, ItemTarget::Outcome::Ready, {}, Out() + "\\new.txt"},
      {"replace", "a.txt", {{Answer::Replace, ""}}, ItemTarget::Outcome::Ready, {a}, a},
      {"skip", "a.txt", {{Answer::Skip, ""}}, ItemTarget::Outcome::Skipped, {a}, a},
      {"a new name that is free", "a.txt", {{Answer::NewName, free}}, ItemTarget::Outcome::Ready, {a}, free},
      {"a new name that is taken too",
       "a.txt",
       {{Answer::NewName, taken}, {Answer::Skip, ""}},
       ItemTarget::Outcome::Skipped,
       {a, taken},
       taken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    ScriptedHooks hooks(c.Script);
    ItemTarget target;
    ASSERT_EQ(target.Prepare(c.Name, Out(), hooks), c.Outcome);
    EXPECT_EQ(hooks.Asked, c.Asked);
    EXPECT_EQ(target.Path(), c.Path);
    if (c.Outcome == ItemTarget::Outcome::Ready) {
      // OutputPath still gives the place the item's own name led to, even when the answer moved
      // Path elsewhere.
      EXPECT_EQ(target.OutputPath(), Out() + "\\" + c.Name);
      EXPECT_TRUE(target.Directory().IsOpen());
    }
  }
  // Prepare only settles the target. The answer Replace leaves the old file untouched, since no
  // file is written in this test.
  EXPECT_EQ(ReadFileBytes(Out() + "/a.txt"), "old");
}

// Directories kept from item to item: each item's file lands in its own
// directory whatever the items before it held open (a shared stem, a
// sibling, a level back up, the output directory itself), and each level is
// made and reported once.
TEST_F(ItemTargetTest, KeptDirectoriesPutEachFileInItsOwnDirectory) {
  const std::string out = Out();
  // Each Created list depends on the items before it: "a\x" is new at the fourth item, while the
  // sixth finds "a\b\c" already made. The doubled separator in the seventh name counts as one, so
  // it lands in the existing "a/b".
  const struct {
    const char* Name;
    const char* Lands;  // below out
    std::vector<std::string> Created;
  } items[] = {
      {"a\\b\\c\\1.txt", "a/b/c/1.txt", {out, out + "\\a", out + "\\a\\b", out + "\\a\\b\\c"}},
      {"a\\b\\c\\2.txt", "a/b/c/2.txt", {}},
      {"a\\b\\3.txt", "a/b/3.txt", {}},
      {"a\\x\\4.txt", "a/x/4.txt", {out + "\\a\\x"}},
      {"5.txt", "5.txt", {}},
      {"a\\b\\c\\6.txt", "a/b/c/6.txt", {}},
      {"a\\\\b\\7.txt", "a/b/7.txt", {}},
      {"b\\8.txt", "b/8.txt", {out + "\\b"}},
      {"a\\b\\c\\d\\9.txt", "a/b/c/d/9.txt", {out + "\\a\\b\\c\\d"}},
  };
  // Declared outside the loop because it carries the directories from one item to the next, unlike
  // the target and the hooks, which are new for each item.
  ItemDirectories directories;
  for (const auto& item : items) {
    SCOPED_TRACE(item.Name);
    ScriptedHooks hooks;
    ItemTarget target;
    ASSERT_EQ(target.Prepare(item.Name, out, hooks, directories), ItemTarget::Outcome::Ready);
    EXPECT_EQ(hooks.Created, item.Created);
    ExtractedFile file;
    // The file is created through the directory the target holds, not through a path, so a wrongly
    // kept directory would put it in the wrong place.
    ASSERT_TRUE(file.Create(target.Directory(), target.FileName()));
    ASSERT_TRUE(file.CommitIfFree());
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "out" / item.Lands));
  }
  // The total catches files that landed somewhere besides the expected places.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, std::size(items));
}

}  // namespace
