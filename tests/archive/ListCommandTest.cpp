// "l" and "v" through the binary, on archives whose headers the tests set
// field by field.
#include <gtest/gtest.h>

#include "ArchiveSamples.h"
#include "ConsoleText.h"
#include "support/RunBinary.h"

namespace {

// Three crafted items give the list command one example of each special display: a packed file
// with all its dates, a garbled one with an unknown host system, and an empty directory-like entry
// with a long name and no dates. SetUp writes them to ARC.ZOQ, and the tests compare the binary's
// whole output, column by column, with literal text. Listing needs only the headers, so the packed
// data can be filler that no method could unpack. The last two tests cover lists without rows and
// a list cut off by a damaged header.
class ListCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The header describes 1000 original bytes while the item below carries 250, which gives the
    // 25% ratio. Attributes 0x21 show as .R..A.
    ItemHeader readme = StoredHeader(std::string(1000, 'r'), 0x21);
    readme.Method = 2;
    readme.DictSizeKb = 1024;
    readme.LastWriteTime = FileTimeOf(1997, 8, 1, 14, 5);
    readme.CreationTime = FileTimeOf(1997, 7, 31, 9, 0);
    readme.LastAccessTime = FileTimeOf(2001, 12, 24, 23, 59);

    ItemHeader intro = StoredHeader("intro text", 0x27);
    // The flag shows as a star in front of the method number.
    intro.ItemFlags = ITEM_FLAG_GARBLED;
    // 9 has no name in the list and shows as a question mark, while 3 below shows as Unix.
    intro.HostOs = 9;
    // The high byte is the major version and the low byte the minor one, so 0x0104 shows as 1.04
    // and the default 3 as 0.03.
    intro.FormatVersion = 0x0104;
    intro.LastWriteTime = FileTimeOf(2000, 2, 29, 0, 1);

    // No time is set here, and a zero time shows as blanks instead of a date.
    ItemHeader empty = StoredHeader("", 0x10);
    empty.HostOs = 3;

    WriteCraftedArchive(dir.Path() / "ARC.ZOQ",
                        {{"README.TXT", readme, std::string(250, 'p')},
                         {"docs\\intro.doc", intro, "intro text"},
                         {"sub dir\\a long file name.txt", empty, ""}});
  }
  TempDir dir;
};

// The brief list drops the directory. A name longer than its 12-character column gets a line of
// its own with the figures below it. An item of 0 bytes counts as 100%, and the total ratio is
// cut, not rounded: 260 of 1010 is 25.7%, shown as 25%.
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

// The verbose list keeps the directory and uses three lines for each item. Created and Accessed
// stay blank for intro.doc, where only the modified time was set.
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

// *.DOC finds docs\intro.doc, so letter case and the directory do not matter. The totals count
// only the selected rows.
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

TEST_F(ListCommandTest, NoMatchingItemSaysNoFiles) {
  const RunResult r = RunZoq({"l", "ARC", "*.XYZ"}, dir.Path());
  // The column headings are missing too, so they may be printed only once a first item matches.
  EXPECT_EQ(r.Out, Banner() + "No files\n");
  EXPECT_EQ(r.ExitCode, 0);
  // Only the 8-byte archive header, without items. The length is given because the two flag bytes
  // are zeros.
  WriteFileBytes(dir.Path() / "EMPTY.ZOQ", std::string("ZOQ\xC6\xD2\xC1\x00\x00", 8));
  const RunResult e = RunZoq({"v", "EMPTY"}, dir.Path());
  EXPECT_EQ(e.Out, Banner() + "No files\n");
  EXPECT_EQ(e.ExitCode, 0);
}

TEST_F(ListCommandTest, RowsBeforeADamagedHeaderStayOnScreen) {
  std::string image = ReadFileBytes(dir.Path() / "ARC.ZOQ");
  // The first item takes 56 + 10 name bytes + 250 data bytes, so the second starts at 324. Byte 30
  // of its header lies in LastAccessTime, which the brief list does not show, yet the header is
  // refused.
  const std::size_t second = 8 + 56 + 10 + 250;
  image[second + 30] ^= 0x01;
  WriteFileBytes(dir.Path() / "ARC.ZOQ", image);
  const RunResult r = RunZoq({"l", "ARC"}, dir.Path());
  // Each row is printed as its header is read, so README.TXT is already out when the error comes,
  // and no totals follow.
  EXPECT_EQ(r.Out, Banner() +
                       "Filename       Original Compressed Ratio Modified         Attr  GM\n"
                       "------------ ---------- ---------- ----- ---------------- ----- --\n"
                       "README.TXT         1000        250   25% 1997-08-01 14:05 .R..A  2\n"
                       "\nError:\nBad archive file header");
  EXPECT_EQ(r.ExitCode, 4);
}

}  // namespace
