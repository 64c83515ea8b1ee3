// "d" through the binary: which items go, the archive rewritten or removed
// when it is left empty, and an old archive that a failed delete keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CommandFixtures.h"
#include "ConsoleText.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"

namespace fs = std::filesystem;

namespace {

// The mask has no directory part, yet it also matches sub\b.txt. Of the four items, in archive
// order a.txt, c.doc, old.txt and sub\b.txt, just c.doc at index 1 stays.
TEST_F(UpdateDeleteTest, DeleteSomeItems) {
  const RunResult r = Zoq({"d", "ARC", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: ARC.ZOQ\n" + ReportLine("Deleting a.txt") + "  Ok\n" +
                       ReportLine("Deleting old.txt") + "  Ok\n" + ReportLine("Deleting sub\\b.txt") + "  Ok\n" +
                       "  3 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadItems(P("ARC.ZOQ")), (std::vector<Item>{before[1]}));
  // The explicit length 8 keeps the two trailing zero bytes, at which a plain C string would end.
  // After this header the surviving item must follow byte for byte, so a delete copies it and does
  // not pack it again.
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8) + before[1].Raw);
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// A mask that matches nothing is a success with a count of 0, not an error. The run still goes
// through the temporary archive and the rename, so the copy has to be identical.
TEST_F(UpdateDeleteTest, DeleteOfNothingRewritesTheSameArchive) {
  const std::string image = ReadFileBytes(P("ARC.ZOQ"));
  const RunResult r = Zoq({"d", "ARC", "none.xyz"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: ARC.ZOQ\n" + "  0 file(s)");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image);
}

// Without a mask, "d" takes every item. The notice about the empty archive comes after the count.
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

// What counts is that no item is left, not that one was deleted: the count is 0 here, and the
// archive, a bare 8-byte header, still goes.
TEST_F(UpdateDeleteTest, DeleteFromAnEmptyArchiveRemovesIt) {
  WriteFileBytes(P("EMPTY.ZOQ"), std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8));
  const RunResult r = Zoq({"d", "EMPTY", "*.txt"});
  EXPECT_EQ(r.Out, Banner() + "Updating archive: EMPTY.ZOQ\n" + "  0 file(s)" + "\nDeleting empty archive EMPTY.ZOQ");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_FALSE(fs::exists(P("EMPTY.ZOQ")));
}

TEST_F(DriverTest, FailedCommandLeavesTheOldArchiveUntouched) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  std::string damaged = ReadFileBytes(At("arc.ZOQ"));
  damaged[kSecondItem + 13] ^= 0x01;  // an attribute bit: the header CRC fails
  WriteFileBytes(At("arc.ZOQ"), damaged);
  WriteFileBytes(At("c.txt"), "new");

  const RunResult del = Run({"d", "arc", "a.txt"});
  // The first item's header is intact, so its Ok is printed before the second header fails. That
  // Ok does not mean the archive has changed: a.txt must still be in it.
  EXPECT_EQ(del.Out, kBanner + "Updating archive: arc.ZOQ\n" + Padded("Deleting a.txt") + "  Ok\n" +
                         "\nError:\nBad archive file header");
  EXPECT_EQ(del.ExitCode, 4);
  EXPECT_EQ(ReadFileBytes(At("arc.ZOQ")), damaged);

  // An add has to get past the same damaged header, so it fails too, although c.txt is a new name.
  const RunResult add = Run({"a", "arc", "-m0", "c.txt"});
  EXPECT_EQ(add.ExitCode, 4);
  EXPECT_EQ(ReadFileBytes(At("arc.ZOQ")), damaged);
}

TEST_F(DriverTest, DeletingEveryItemDeletesTheArchive) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const RunResult result = Run({"d", "arc"});
  EXPECT_EQ(result.Out, kBanner + "Updating archive: arc.ZOQ\n" + Padded("Deleting a.txt") + "  Ok\n" +
                            Padded("Deleting b.txt") + "  Ok\n" + "  2 file(s)" + "\nDeleting empty archive arc.ZOQ");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(fs::exists(At("arc.ZOQ")));
  EXPECT_FALSE(fs::exists(At("arc.$$$")));
}

TEST_F(DamagedArchiveTest, ADamagedArchiveIsNotChangedByAddOrDelete) {
  MakeArchive();
  // Flipping a bit changes the byte whatever its value was. The changed image is both the input
  // and the expected result.
  image[kSecondItem + 20] ^= 0x01;
  WriteFileBytes(P("ARC.ZOQ"), image);
  // Both commands run on the same file, so the bytes are compared after each one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0"}, std::vector<std::string>{"d", "ARC", "a.txt"}}) {
    const RunResult r = RunZoq(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 4) << args[0];
    EXPECT_TRUE(r.Out.ends_with("\nError:\nBad archive file header")) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image) << args[0];
  }
}

}  // namespace
