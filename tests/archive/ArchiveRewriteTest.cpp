// The rewrite of an archive on its own: what stays and what goes on every
// way out (put in place, emptied, discarded, an exception in the middle of
// an item), and the names and files it refuses before it creates anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "archive/ArchiveRewrite.h"
#include "common/ExitCodes.h"
#include "common/Exceptions.h"
#include "support/ArchiveBytes.h"
#include "support/ArchiveSamples.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Old = ArchiveRewrite::OldArchive;

std::set<std::string> NamesIn(const fs::path& archive) {
  std::set<std::string> names;
  for (const auto& [name, item] : ItemsOf(ReadFileBytes(archive))) names.insert(name);
  return names;
}

void AddStoredItem(ArchiveRewrite& rewrite, const std::string& name, const std::string& data) {
  NewItem item;
  item.Name = name;
  item.Size = static_cast<std::uint32_t>(data.size());
  item.Attributes = 0x20;
  rewrite.StartItem(item);
  ArchiveWriter& writer = rewrite.Writer();
  writer.WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  writer.SetPackedSize(item.Size);
  writer.SetFileCrc(CrcOf(data));
  writer.WriteItemHeader();
}

class ArchiveRewriteTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return (dir.Path() / name).string(); }
  // ARC.ZOQ holding a.txt and b.txt.
  void MakeArchive() { WriteSampleArchive(P("ARC.ZOQ"), {{"a.txt", "alpha"}, {"b.txt", "bravo"}}); }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
    return names;
  }
  TempDir dir;
};

// Whatever is at the name, a rewrite that ends any other way than being put
// in place leaves exactly what was there before, and no temporary archive:
// an exception while an item is half written, or a plain discard.
TEST_F(ArchiveRewriteTest, EveryWayOutButPuttingInPlaceLeavesTheOldState) {
  const struct {
    const char* Label;
    Old What;
    bool Throws;
  } cases[] = {
      {"read, exception in an item", Old::Read, true},
      {"read, discarded", Old::Read, false},
      {"replaced, exception", Old::Replace, true},
      {"replaced, discarded", Old::Replace, false},
      {"new, exception", Old::None, true},
      {"new, discarded", Old::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(P("ARC.ZOQ"));
    if (c.What != Old::None) MakeArchive();
    const std::set<std::string> before = Entries();
    const std::string old = c.What != Old::None ? ReadFileBytes(P("ARC.ZOQ")) : "";
    try {
      ArchiveRewrite rewrite(P("ARC.ZOQ"));
      rewrite.Start(c.What);
      ASSERT_TRUE(fs::exists(P("ARC.$$$")));
      if (c.What == Old::Read) {
        ASSERT_NE(rewrite.OldReader().NextItem(), 0);
        rewrite.CopyOldItem();
      }
      NewItem item;
      item.Name = "c.txt";
      item.Size = 7;
      rewrite.StartItem(item);
      rewrite.Writer().WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>("cha"), 3));
      if (c.Throws) throw std::runtime_error("the coder failed");
      rewrite.Discard();
      EXPECT_FALSE(fs::exists(P("ARC.$$$")));
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Entries(), before);
    if (c.What != Old::None) {
      EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    }
  }
}

TEST_F(ArchiveRewriteTest, PutInPlaceGivesTheArchiveItsNewItems) {
  const struct {
    const char* Label;
    Old What;
    std::set<std::string> Names;
  } cases[] = {
      {"read", Old::Read, {"a.txt", "b.txt", "c.txt"}},
      {"replaced", Old::Replace, {"c.txt"}},
      {"new", Old::None, {"c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(P("ARC.ZOQ"));
    if (c.What != Old::None) MakeArchive();
    ArchiveRewrite rewrite(P("ARC.ZOQ"));
    rewrite.Start(c.What);
    while (rewrite.ReadsOldArchive() && rewrite.OldReader().NextItem() != 0) rewrite.CopyOldItem();
    AddStoredItem(rewrite, "c.txt", "charlie");
    rewrite.PutInPlace();
    EXPECT_EQ(NamesIn(P("ARC.ZOQ")), c.Names);
    EXPECT_EQ(Entries(), std::set<std::string>{"ARC.ZOQ"});
  }
}

// Only an archive that was read goes when it is left without items; a file
// that was to be replaced unread stays as it was.
TEST_F(ArchiveRewriteTest, AnEmptiedArchiveGoesOnlyWhenItWasRead) {
  const struct {
    const char* Label;
    Old What;
    bool Removed;
  } cases[] = {{"read", Old::Read, true}, {"replaced", Old::Replace, false}, {"new", Old::None, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(P("ARC.ZOQ"));
    if (c.What != Old::None) MakeArchive();
    ArchiveRewrite rewrite(P("ARC.ZOQ"));
    rewrite.Start(c.What);
    EXPECT_EQ(rewrite.RemoveEmptiedArchive(), c.Removed);
    EXPECT_FALSE(fs::exists(P("ARC.$$$")));
    EXPECT_EQ(fs::exists(P("ARC.ZOQ")), c.What != Old::None && !c.Removed);
  }
}

// Only the low 8 attribute bits fit an item; every front end stores them the
// same way.
TEST_F(ArchiveRewriteTest, StartItemKeepsTheLowAttributeBitsAndTheTimes) {
  ArchiveRewrite rewrite(P("ARC.ZOQ"));
  rewrite.Start(Old::None);
  NewItem item;
  item.Name = "dir\\c.txt";
  item.Attributes = 0x80000121u;
  item.Size = 4;
  item.CreationTime = FileTime::FromValue(1);
  item.LastAccessTime = FileTime::FromValue(2);
  item.LastWriteTime = FileTime::FromValue(3);
  rewrite.StartItem(item);
  const ItemHeader& h = rewrite.Writer().Header();
  EXPECT_EQ(rewrite.Writer().ItemName(), "dir\\c.txt");
  EXPECT_EQ(h.Attributes, 0x21u);
  EXPECT_EQ(h.OriginalSize, 4u);
  EXPECT_EQ(h.CreationTime.Value(), 1u);
  EXPECT_EQ(h.LastAccessTime.Value(), 2u);
  EXPECT_EQ(h.LastWriteTime.Value(), 3u);
}

// Refused before anything is created: a name, or the file a link at it
// names, with the temporary archive's extension (exit code 1), and an old
// file that is no archive (exit code 7).
TEST_F(ArchiveRewriteTest, RefusesBeforeCreatingAnything) {
  WriteFileBytes(P("X.$$$"), "not mine");
  WriteFileBytes(P("TEXT.ZOQ"), "just text");
  fs::create_symlink("X.$$$", P("LINK.ZOQ"));
  const struct {
    const char* Label;
    std::string Name;
    std::int32_t Code;
    std::string Message;
  } cases[] = {
      {"temporary extension", P("X.$$$"), kExitError,
       "The archive name " + P("X.$$$") + " has the extension of the temporary archive, .$$$"},
      {"link to a temporary name", P("LINK.ZOQ"), kExitError,
       "The archive name " + fs::canonical(P("X.$$$")).string() + " has the extension of the temporary archive, .$$$"},
      {"no archive", P("TEXT.ZOQ"), kExitNotAnArchive, P("TEXT.ZOQ") + "\n is not .ZOQ archive "},
  };
  const std::set<std::string> before = Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    try {
      ArchiveRewrite rewrite(c.Name);
      rewrite.Start(Old::Read);
      ADD_FAILURE() << "not refused";
    } catch (const TTMyExceptionCodeMessage& e) {
      EXPECT_EQ(e.Code, c.Code);
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(ReadFileBytes(P("X.$$$")), "not mine");
  }
}

// A new archive never takes the place of one that appeared meanwhile: the
// rename is refused, and the one that is there stays.
TEST_F(ArchiveRewriteTest, ANewArchiveDoesNotReplaceOneMadeMeanwhile) {
  ArchiveRewrite rewrite(P("ARC.ZOQ"));
  rewrite.Start(Old::None);
  AddStoredItem(rewrite, "c.txt", "charlie");
  MakeArchive();
  try {
    rewrite.PutInPlace();
    ADD_FAILURE() << "replaced";
  } catch (const TTMyExceptionMessage& e) {
    EXPECT_EQ(e.Message, "Can not rename " + P("ARC.$$$") + " to " + P("ARC.ZOQ"));
  }
  rewrite.Discard();
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Entries(), std::set<std::string>{"ARC.ZOQ"});
}

}  // namespace
