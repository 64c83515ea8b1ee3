// "l" and "v" through the binary, on archives whose headers the tests set
// field by field, on archives of only the signature, and on an archive held
// by another run.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "CommandFixtures.h"
#include "ConsoleText.h"
#include "platform/File.h"
#include "support/ArchiveSamples.h"
#include "support/FileBytes.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

// Three crafted items cover what the list columns can show: a compressed read-only file with all
// three times, a garbled one with only a write time, and an empty directory entry with none.
// googletest builds a new fixture for each test, so a test may overwrite ARC.ZOQ without affecting
// the others.
class ListCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The header starts as that of 1000 stored bytes and is then changed by hand, so the row must
    // show 1000 as the original size. Attribute 0x21 is read-only (0x01) plus archive (0x20),
    // printed as ".R..A".
    ItemHeader readme = StoredHeader(std::string(1000, 'r'), 0x21);
    readme.Method = 2;
    readme.DictSizeKb = 1024;
    readme.LastWriteTime = FileTimeOf(1997, 8, 1, 14, 5);
    readme.CreationTime = FileTimeOf(1997, 7, 31, 9, 0);
    readme.LastAccessTime = FileTimeOf(2001, 12, 24, 23, 59);

    // 0x27 sets read-only, hidden, system and archive, hence ".RHSA"; the garbled flag puts the
    // "*" before the method. No name is expected for host 9, so "v" prints "?", and version 0x0104
    // reads as high byte 1, low byte 04: "1.04".
    ItemHeader intro = StoredHeader("intro text", 0x27);
    intro.ItemFlags = ITEM_FLAG_GARBLED;
    intro.HostOs = 9;
    intro.FormatVersion = 0x0104;
    intro.LastWriteTime = FileTimeOf(2000, 2, 29, 0, 1);

    // No time is set here, so the date columns must stay blank. With 0 of 0 bytes the ratio is
    // expected to be 100%, not a division by zero.
    ItemHeader empty = StoredHeader("", 0x10);
    empty.HostOs = 3;

    // The third field is the packed data: 250 bytes for README.TXT against 1000 original bytes
    // gives the 25% in its row.
    WriteCraftedArchive(dir.Path() / "ARC.ZOQ", {{"README.TXT", readme, std::string(250, 'p')},
                                                 {"docs\\intro.doc", intro, "intro text"},
                                                 {"sub dir\\a long file name.txt", empty, ""}});
  }
  TempDir dir;
};

// Brief rows drop the directory part of a name. The total ratio is computed from the sums and cut,
// not rounded: 260 of 1010 is 25.7%, shown as 25%.
TEST_F(ListCommandTest, BriefList) {
  const RunResult r = RunZoq({"l", "ARC"}, dir.Path());
  EXPECT_EQ(r.Out, Banner() +
                       "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                       "------------ ---------- ---------- ----- ---------------- ----- --\n"
                       "README.TXT         1000        250   25% 1997-08-01 14:05 .R..A  2\n"
                       "intro.doc            10         10  100% 2000-02-29 00:01 .RHSA *0\n"
                       "a long file name.txt\n"
                       "                      0          0  100%                  D....  0\n"
                       "------------ ---------- ---------- -----\n"
                       "     3 files       1010        260   25%\n");
  EXPECT_EQ(r.ExitCode, 0);
}

// Unlike the brief list, "v" prints the stored path and gives every name its own line, even the
// short README.TXT. Unset times are padded with spaces, so the expected lines end in blanks that
// must be kept.
TEST_F(ListCommandTest, VerboseList) {
  const RunResult r = RunZoq({"v", "ARC"}, dir.Path());
  EXPECT_EQ(r.Out, Banner() +
                       "Filename\n"
                       "               Original Compressed Ratio Modified         Attr  GM\n"
                       "                Host OS       Dict   Ver Created          Accessed\n"
                       "------------ ---------- ---------- ----- ---------------- ----------------\n"
                       "README.TXT\n"
                       "                   1000        250   25% 1997-08-01 14:05 .R..A  2\n"
                       "                  Win32       1024  0.03 1997-07-31 09:00 2001-12-24 23:59\n"
                       "docs\\intro.doc\n"
                       "                     10         10  100% 2000-02-29 00:01 .RHSA *0\n"
                       "                      ?          0  1.04                                  \n"
                       "sub dir\\a long file name.txt\n"
                       "                      0          0  100%                  D....  0\n"
                       "                   Unix          0  0.03                                  \n"
                       "------------ ---------- ---------- -----\n"
                       "     3 files       1010        260   25%\n");
  EXPECT_EQ(r.ExitCode, 0);
}

// "*.DOC" has to find docs\intro.doc, so the mask is compared without the directory and without
// regard to case. The totals count only the selected items.
TEST_F(ListCommandTest, MasksSelectByNamePart) {
  const struct {
    const char* Mask;
    std::string Rows;
    std::string Totals;
  } cases[] = {
      {"*.DOC", "intro.doc            10         10  100% 2000-02-29 00:01 .RHSA *0\n",
       "     1 files         10         10  100%\n"},
      {"README.*", "README.TXT         1000        250   25% 1997-08-01 14:05 .R..A  2\n",
       "     1 files       1000        250   25%\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunZoq({"l", "ARC", c.Mask}, dir.Path());
    EXPECT_EQ(r.Out, Banner() +
                         "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                         "------------ ---------- ---------- ----- ---------------- ----- --\n" +
                         c.Rows + "------------ ---------- ---------- -----\n" + c.Totals)
        << c.Mask;
  }
}

// An archive whose items all fail the mask and one without items give the same result: no column
// heading, no totals, and exit code 0.
TEST_F(ListCommandTest, NoMatchingItemSaysNoFiles) {
  const RunResult r = RunZoq({"l", "ARC", "*.XYZ"}, dir.Path());
  EXPECT_EQ(r.Out, Banner() + "No files\n");
  EXPECT_EQ(r.ExitCode, 0);
  // The length 8 is needed because the last two bytes are zero; without it the string would end
  // after six.
  WriteFileBytes(dir.Path() / "EMPTY.ZOQ", std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8));
  const RunResult e = RunZoq({"v", "EMPTY"}, dir.Path());
  EXPECT_EQ(e.Out, Banner() + "No files\n");
  EXPECT_EQ(e.ExitCode, 0);
}

TEST_F(ListCommandTest, RowsBeforeADamagedHeaderStayOnScreen) {
  std::string image = ReadFileBytes(dir.Path() / "ARC.ZOQ");
  // Offset of the second item header: 8 bytes of archive header, then the first item's 56 fixed
  // header bytes, its 10-character name and its 250 packed bytes, 324 in all.
  const std::size_t second = 8 + 56 + 10 + 250;
  // Byte 30 lies among the item's times, which start at byte 17 and take 24 bytes. Sizes and name
  // length stay intact, so it is the header CRC that gives the damage away.
  image[second + 30] ^= 0x01;
  WriteFileBytes(dir.Path() / "ARC.ZOQ", image);
  const RunResult r = RunZoq({"l", "ARC"}, dir.Path());
  // The first row is already printed when the second header is read. The error follows it
  // directly, without the closing rule or totals.
  EXPECT_EQ(r.Out, Banner() +
                       "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                       "------------ ---------- ---------- ----- ---------------- ----- --\n"
                       "README.TXT         1000        250   25% 1997-08-01 14:05 .R..A  2\n"
                       "\nError:\nBad archive file header");
  EXPECT_EQ(r.ExitCode, 4);
}

// --------------------------------------------- names at the 12/13 boundary

TEST(BriefList, ANameOfThirteenCharactersContinuesOnTheNextLine) {
  TempDir dir;
  // The name column is 12 wide. "abcdefgh.txt" fills it exactly once "d\" is dropped, while
  // "abcdefghi.txt" has 13 characters and pushes its figures to the next line. "x.y.z" checks that
  // a second dot changes nothing.
  WriteSampleArchive(dir.Path() / "ARC.ZOQ", {{"d\\abcdefgh.txt", "12"}, {"abcdefghi.txt", "13"}, {"x.y.z", "no"}});
  const RunResult l = RunZoq({"l", "ARC"}, dir.Path());
  EXPECT_EQ(l.Out, Banner() +
                       "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                       "------------ ---------- ---------- ----- ---------------- ----- --\n"
                       "abcdefgh.txt          2          2  100%                  ....A  0\n"
                       "abcdefghi.txt\n"
                       "                      2          2  100%                  ....A  0\n"
                       "x.y.z                 2          2  100%                  ....A  0\n"
                       "------------ ---------- ---------- -----\n"
                       "     3 files          6          6  100%\n");
}

// Built with an explicit length so that the two trailing zero bytes are kept; a 7-byte prefix then
// still holds the first of them.
const std::string kArchiveSignature("ZOQ\xC6\xD2\xC1\x00\x00", 8);

// A 6- or 7-byte file that starts with the signature: only the six signature
// bytes identify an archive, so it is an archive without items.
// DISABLED: the reader asks for all 8 header bytes and calls it "not an
// archive" (exit code 7).
TEST(ShortArchive, SixSignatureBytesAreAnEmptyArchive) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{6}, std::size_t{7}}) {
    WriteFileBytes(dir.Path() / "ARC.ZOQ", kArchiveSignature.substr(0, size));
    const RunResult r = RunZoq({"l", "ARC.ZOQ"}, dir.Path());
    EXPECT_EQ(r.Out, Banner() + "No files\n") << size;
    EXPECT_EQ(r.ExitCode, 0) << size;
  }
}

TEST_F(DamagedArchiveTest, AnArchiveHeldElsewhereIsNamed) {
  MakeArchive();
  // Must stay open until the run has ended, so it lives in the test's own scope. Opening for
  // reading is enough to make the other process fail.
  File held;
  ASSERT_TRUE(held.OpenRead((dir.Path() / "ARC.ZOQ").string()));
  const RunResult r = RunZoq({"l", "ARC"}, dir.Path());
  // The message carries the extension although the command line said only "ARC". The exit code is
  // 1, as for other files that can not be opened, not the 4 of a damaged archive.
  EXPECT_EQ(r.Out, Banner() + "\nError:\nCan not open ARC.ZOQ");
  EXPECT_EQ(r.ExitCode, 1);
}

}  // namespace
