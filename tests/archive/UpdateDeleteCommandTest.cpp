// "a" on an existing archive and "d": which old items stay, in which order,
// and that copied items keep their bytes and flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveSamples.h"
#include "ConsoleText.h"
#include "archive/ArchiveReader.h"
#include "support/RunBinary.h"

namespace fs = std::filesystem;

namespace {

// Checks updates and deletions by comparing the archive's items before and after each command.
// ReadItems turns an archive into a list of these records, in stored order, and the fixture keeps
// the list of its first archive in "before". SetUp then changes the disk, so that archive and
// directory disagree when a test body starts. Comparing Raw shows that an item was copied
// unchanged, while Names shows which items stayed and where they stand.
struct Item {
  std::string Name;
  std::string Data;  // packed bytes as stored
  std::uint16_t Flags = 0;
  std::string Raw;   // header, name and packed data, byte for byte
  bool operator==(const Item&) const = default;
};

// Walks the archive twice in step: the reader supplies the fields and packed bytes, while offset
// tracks the same item in the raw file image. Items lie back to back after the archive header, so
// each one advances offset by its header size, which covers the name, plus its packed size.
std::vector<Item> ReadItems(const fs::path& archive) {
  const std::string image = ReadFileBytes(archive);
  MaskList masks;
  masks.AddMask("*.*");
  ArchiveReader reader;
  reader.Open(masks, archive.string());
  std::vector<Item> items;
  std::size_t offset = kArchiveHeaderSize;
  while (reader.NextItem() != 0) {
    std::string data(reader.PackedSize(), '\0');
    reader.ReadBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
    const std::size_t size = reader.Header().HeaderSize + reader.PackedSize();
    // The slice must be taken before offset moves on to the next item.
    items.push_back({reader.Name(), data, reader.Header().ItemFlags, image.substr(offset, size)});
    offset += size;
  }
  return items;
}

std::vector<std::string> Names(const std::vector<Item>& items) {
  std::vector<std::string> names;
  for (const Item& i : items) names.push_back(i.Name);
  return names;
}

// Every test starts with a new directory and an archive holding a.txt, c.doc, old.txt and
// sub\b.txt, at indexes 0 to 3 of "before". On disk a.txt and sub/b.txt then have new contents,
// c.doc is unchanged and old.txt is gone. A failed ASSERT in SetUp keeps the test body from
// running.
class UpdateDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("a.txt", "first a");
    Put("c.doc", "document");
    Put("old.txt", "will be deleted from disk");
    Put("sub/b.txt", "first b");
    ASSERT_EQ(Zoq({"a", "ARC", "-r", "-m0"}).ExitCode, 0);
    // Must be read before any test command rewrites the archive.
    before = ReadItems(P("ARC.ZOQ"));
    ASSERT_EQ(Names(before), (std::vector<std::string>{"a.txt", "c.doc", "old.txt", "sub\\b.txt"}));
    Put("a.txt", "second a, longer");
    Put("sub/b.txt", "second b");
    fs::remove(P("old.txt"));
  }
  void Put(const std::string& name, const std::string& data) { WriteFileBytes(dir.Path() / name, data); }
  RunResult Zoq(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunZoq(args, dir.Path(), input);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
  std::vector<Item> before;
};

// Kept items come first in their old order and the added file goes to the end, so a.txt moves from
// index 0 to index 3.
TEST_F(UpdateDeleteTest, UpdateWithoutRecursionKeepsSubdirectoryItems) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("a.txt", 16) + "  1 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  const std::vector<Item> after = ReadItems(P("ARC.ZOQ"));
  ASSERT_EQ(Names(after), (std::vector<std::string>{"c.doc", "old.txt", "sub\\b.txt", "a.txt"}));
  EXPECT_EQ(after[0].Raw, before[1].Raw);  // not selected by the mask
  EXPECT_EQ(after[1].Raw, before[2].Raw);  // its file is gone
  EXPECT_EQ(after[2].Raw, before[3].Raw);  // below the top, not recursing
  EXPECT_EQ(after[3].Data, "second a, longer");
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// Every file found is stored again, even c.doc, whose contents did not change. Only old.txt has no
// file on disk, so its old item is kept and leads the new archive.
TEST_F(UpdateDeleteTest, UpdateWithRecursionReplacesSubdirectoryItems) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "-r"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + UpdateLine("a.txt", 16) +
                       UpdateLine("c.doc", 8) + UpdateLine("sub\\b.txt", 8) + "  3 file(s)");
  const std::vector<Item> after = ReadItems(P("ARC.ZOQ"));
  // The archive itself is in the directory but is never an item.
  ASSERT_EQ(Names(after), (std::vector<std::string>{"old.txt", "a.txt", "c.doc", "sub\\b.txt"}));
  EXPECT_EQ(after[0].Raw, before[2].Raw);
  EXPECT_EQ(after[3].Data, "second b");
}

// All three spellings lead to the same file, and no mask is given, so the scan covers the
// directory that holds the archive. The runs build on each other's result.
TEST_F(UpdateDeleteTest, TheArchiveIsNeverAddedToItselfUnderAnotherSpelling) {
  const std::string absolute = (dir.Path() / "ARC").string();
  for (const std::string& spelling : {std::string("./ARC"), std::string("sub/../ARC"), absolute}) {
    const RunResult r = Zoq({"a", spelling, "-m0"});
    EXPECT_EQ(r.ExitCode, 0) << spelling;
    for (const std::string& name : Names(ReadItems(P("ARC.ZOQ")))) {
      EXPECT_NE(name, "ARC.ZOQ") << spelling;
      EXPECT_NE(name, "ARC.$$$") << spelling;
    }
  }
}

// A mask that matches no file is not an error: the exit code is 0 and every old item survives with
// its raw bytes.
TEST_F(UpdateDeleteTest, UpdateWithNothingToAddKeepsTheOldItems) {
  const RunResult r = Zoq({"a", "ARC", "-m0", "*.XYZ"});
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + "  0 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")), before);
}

// Builds an archive of two garbled items, then adds a plain one without giving the password. The
// old items must be copied as raw bytes with their flag, so one archive holds both kinds.
TEST_F(UpdateDeleteTest, CopiedItemsKeepTheirGarbling) {
  fs::remove(P("ARC.ZOQ"));
  Put("old.txt", "garbled");
  ASSERT_EQ(Zoq({"a", "ARC", "-m0", "-gSecret", "*.doc", "old.txt"}).ExitCode, 0);
  const std::vector<Item> garbled = ReadItems(P("ARC.ZOQ"));
  ASSERT_EQ(garbled.size(), 2u);
  EXPECT_EQ(garbled[0].Flags, ITEM_FLAG_GARBLED);
  EXPECT_NE(garbled[0].Data, "document");
  fs::remove(P("old.txt"));
  ASSERT_EQ(Zoq({"a", "ARC", "-m0", "a.txt"}).ExitCode, 0);
  const std::vector<Item> after = ReadItems(P("ARC.ZOQ"));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].Raw, garbled[0].Raw);
  EXPECT_EQ(after[1].Raw, garbled[1].Raw);
  EXPECT_EQ(after[2].Flags, 0);
  EXPECT_EQ(after[2].Data, "second a, longer");

  // Deleting needs no password and keeps the marks.
  ASSERT_EQ(Zoq({"d", "ARC", "a.txt"}).ExitCode, 0);
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")), (std::vector<Item>{garbled[0], garbled[1]}));
  // Testing with the password shows that the copied data still decodes; 8 bytes of c.doc and 7 of
  // old.txt make the total of 15.
  const RunResult t = Zoq({"t", "ARC", "-gSecret"});
  EXPECT_EQ(t.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Testing c.doc", 8) +
                       ItemLine("Testing old.txt", 7) + Totals(2, 15, 15));
}

TEST_F(UpdateDeleteTest, DeleteSomeItems) {
  const RunResult r = Zoq({"d", "ARC", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting a.txt") + "  Ok\n" +
                       ReportLine("Deleting old.txt") + "  Ok\n" + ReportLine("Deleting sub\\b.txt") + "  Ok\n" +
                       "  3 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")), (std::vector<Item>{before[1]}));
  // The explicit length 8 keeps the two closing zero bytes, at which a plain literal would be cut
  // to 6. Nothing else may surround the remaining item.
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8) + before[1].Raw);
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// With items remaining the archive stays, identical to the last byte.
TEST_F(UpdateDeleteTest, DeleteOfNothingRewritesTheSameArchive) {
  const std::string image = ReadFileBytes(P("ARC.ZOQ"));
  const RunResult r = Zoq({"d", "ARC", "none.xyz"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: ARC.ZOQ\n" + "  0 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image);
}

// Without a mask "d" selects every item, and the archive left without items is removed rather than
// kept as a bare header.
TEST_F(UpdateDeleteTest, DeleteOfEveryItemRemovesTheArchive) {
  const RunResult r = Zoq({"d", "ARC"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting a.txt") + "  Ok\n" +
                       ReportLine("Deleting c.doc") + "  Ok\n" + ReportLine("Deleting old.txt") + "  Ok\n" +
                       ReportLine("Deleting sub\\b.txt") + "  Ok\n" + "  4 file(s)" +
                       "\nDeleting empty archive ARC.ZOQ");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(fs::exists(P("ARC.ZOQ")));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// Removal depends on no items being left, not on any having been deleted: the count is 0 and the
// file still goes.
TEST_F(UpdateDeleteTest, DeleteFromAnEmptyArchiveRemovesIt) {
  WriteFileBytes(P("EMPTY.ZOQ"), std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8));
  const RunResult r = Zoq({"d", "EMPTY", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: EMPTY.ZOQ\n" + "  0 file(s)" + "\nDeleting empty archive EMPTY.ZOQ");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(fs::exists(P("EMPTY.ZOQ")));
}

}  // namespace
