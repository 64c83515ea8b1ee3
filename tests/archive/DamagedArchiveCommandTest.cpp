// Damaged archives, wrong passwords, unsupported items and unusable files
// through the binary: each ends with its own text and exit code, and an old
// archive is never changed by a failed command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveSamples.h"
#include "ConsoleText.h"
#include "platform/File.h"
#include "support/RunBinary.h"
#include "support/TracedRun.h"

namespace fs = std::filesystem;

namespace {

// Two stored items: 'a.txt' (5 bytes) at offset 8, 'c.doc' (8 bytes) behind it.
constexpr std::uint32_t kSecondItem = 8 + 56 + 5 + 5;

// Runs the real binary in a temporary directory that holds two small source files. MakeArchive has
// to come before any use of image or ARC.ZOQ.
class DamagedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(P("a.txt"), "hello");
    WriteFileBytes(P("c.doc"), "document");
  }
  // Naming no files makes the add command take both sources from the directory, and -m0 stores
  // them unpacked. The extra switches, such as a password, go behind these.
  void MakeArchive(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"a", "ARC", "-m0"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(RunZoq(args, dir.Path()).ExitCode, 0);
    image = ReadFileBytes(P("ARC.ZOQ"));
    // 74 + 56 + 5 + 8 = 143 bytes. The offsets used for damage hold only if the data is stored at
    // its full length, with or without a password.
    ASSERT_EQ(image.size(), kSecondItem + 56 + 5 + 8);
  }
  fs::path P(const std::string& name) const { return dir.Path() / name; }

  TempDir dir;
  std::string image;
};

struct DamageCase {
  const char* Label;
  std::vector<std::string> CreateSwitches;
  // Changes the archive's bytes in memory. Null leaves the archive as it was created, as in the
  // password cases.
  std::function<void(std::string&)> Damage;
  std::vector<std::string> Args;
  std::string Expected;  // after the banner and the archive line
  int ExitCode;
};

// The line for an item shows the original size and then the packed size, which are equal for
// stored data.
const std::string kTestA = ReportLine("Testing a.txt") + kColumnReturn + SizeColumn(5) + SizeColumn(5);
const std::string kTestC = ReportLine("Testing c.doc") + kColumnReturn + SizeColumn(8) + SizeColumn(8);

// The error ends the run, so a fault in the first item leaves c.doc out of the expected text,
// while a fault in the second still shows a.txt as Ok. A wrong or absent password has no message
// of its own: it shows as a CRC error once the first item has been processed.
const std::vector<DamageCase>& DamageCases() {
  // Offsets count from the item's start: +13 is in Attributes, +57 is the second byte of the name,
  // behind the 56-byte header, and size - 3 falls in the 8 data bytes of c.doc.
  static const std::vector<DamageCase> cases = {
      {"header byte of the second item", {}, [](std::string& a) { a[kSecondItem + 13] ^= 0x01; }, {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + "\nError:\nBad archive file header", 4},
      {"name byte of the second item", {}, [](std::string& a) { a[kSecondItem + 57] ^= 0x20; }, {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + "\nError:\nBad archive file header", 4},
      {"data byte of the second item", {}, [](std::string& a) { a[a.size() - 3] ^= 0x01; }, {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + kTestC + ExtractProgress(8) + "\nError:\nCRC error", 4},
      {"data cut short", {}, [](std::string& a) { a.resize(a.size() - 3); }, {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + kTestC + ExtractProgress(8) + "\nError:\nCRC error", 4},
      {"wrong password", {"-gRight"}, nullptr, {"t", "ARC", "-gWrong"},
       kTestA + ExtractProgress(5) + "\nError:\nCRC error", 4},
      {"no password", {"-gRight"}, nullptr, {"t", "ARC"}, kTestA + ExtractProgress(5) + "\nError:\nCRC error", 4},
      {"right password", {"-gRight"}, nullptr, {"t", "ARC", "-gRight"},
       kTestA + ExtractProgress(5) + "  Ok\n" + kTestC + ExtractProgress(8) + "  Ok\n" + Totals(2, 13, 13), 0},
      {"unknown method",
       {},
       [](std::string& a) { PatchItemHeader(a, 8, [](ItemHeader& h) { h.Method = 7; }); },
       {"t", "ARC"},
       kTestA + "\nError:\nERROR: unknown method",
       2},
      {"format version 4",
       {},
       [](std::string& a) { PatchItemHeader(a, 8, [](ItemHeader& h) { h.FormatVersion = 4; }); },
       {"t", "ARC"},
       kTestA + "\nError:\nERROR: unknown method",
       2},
      {"bad dictionary size",
       {},
       [](std::string& a) {
         PatchItemHeader(a, 8, [](ItemHeader& h) {
           // Method 2 gets as far as the check of the dictionary size, where method 7 would end
           // with "unknown method". The expected text has no progress, as the item is refused
           // before its data is processed.
           h.Method = 2;
           h.DictSizeKb = 32;
         });
       },
       {"t", "ARC"},
       kTestA + "\nError:\nBad Dict Size",
       1},
      {"stored item whose packed size is short",
       {},
       [](std::string& a) { PatchItemHeader(a, kSecondItem, [](ItemHeader& h) { h.OriginalSize = 100000; }); },
       {"t", "ARC"},
       kTestA + ExtractProgress(5) + "  Ok\n" + ReportLine("Testing c.doc") + kColumnReturn + SizeColumn(100000) +
           SizeColumn(8) + "  0%\b\b\b\b" + "\nError:\nCRC error",
       4},
  };
  return cases;
}

class DamageTest : public DamagedArchiveTest, public ::testing::WithParamInterface<int> {};

TEST_P(DamageTest, EndsWithItsError) {
  // The parameter is an index into DamageCases, so the Range below has to match the length of that
  // list, 11 at present.
  const DamageCase& c = DamageCases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.Label);
  MakeArchive(c.CreateSwitches);
  if (c.Damage) {
    c.Damage(image);
    // MakeArchive filled image from the file, so the changed bytes have to be written back before
    // the command runs.
    WriteFileBytes(P("ARC.ZOQ"), image);
  }
  const RunResult r = RunZoq(c.Args, dir.Path());
  EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + c.Expected);
  EXPECT_EQ(r.ExitCode, c.ExitCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::Range(0, 11));

TEST_F(DamagedArchiveTest, ADamagedArchiveIsNotChangedByAddOrDelete) {
  MakeArchive();
  // Byte 20 lies in CreationTime of the second item. The first item is intact, so both commands
  // meet the fault only after they have started.
  image[kSecondItem + 20] ^= 0x01;
  WriteFileBytes(P("ARC.ZOQ"), image);
  // Both commands use the same file, so the second run also depends on the first having left it
  // unchanged. Deleting a.txt fails too, although that item lies before the damage.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0"}, std::vector<std::string>{"d", "ARC", "a.txt"}}) {
    const RunResult r = RunZoq(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 4) << args[0];
    EXPECT_TRUE(r.Out.ends_with("\nError:\nBad archive file header")) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image) << args[0];
  }
}

TEST_F(DamagedArchiveTest, MissingArchivesAndOtherFiles) {
  const RunResult missing = RunZoq({"t", "NOTHERE"}, dir.Path());
  // The missing extension is added to the name before the archive is looked for, so the message
  // shows NOTHERE.ZOQ.
  EXPECT_EQ(missing.Out, Banner() + "\nError:\nCan't find \nNOTHERE.ZOQ");
  EXPECT_EQ(missing.ExitCode, 5);
  WriteFileBytes(P("JUNK.ZOQ"), "this is not an archive, whatever its length");
  // Reading and changing commands refuse the file with the same text. For d and a this has to
  // happen without leaving a temporary archive behind.
  for (const char* command : {"l", "t", "x", "d", "a"}) {
    const RunResult r = RunZoq({command, "JUNK"}, dir.Path());
    EXPECT_EQ(r.Out, Banner() + "\nError:\nJUNK.ZOQ\n is not .ZOQ archive ") << command;
    EXPECT_EQ(r.ExitCode, 7) << command;
    EXPECT_FALSE(fs::exists(P("JUNK.$$$"))) << command;
  }
}

TEST_F(DamagedArchiveTest, AnArchiveHeldElsewhereIsNamed) {
  MakeArchive();
  File held;
  // The handle stays open in the test's process until the test ends, so the binary, a process of
  // its own, finds the archive in use.
  ASSERT_TRUE(held.OpenRead((dir.Path() / "ARC.ZOQ").string()));
  const RunResult r = RunZoq({"l", "ARC"}, dir.Path());
  EXPECT_EQ(r.Out, Banner() + "\nError:\nCan not open ARC.ZOQ");
  EXPECT_EQ(r.ExitCode, 1);
}

TEST_F(DamagedArchiveTest, ASourceThatCannotBeOpenedEndsTheAddAndKeepsTheArchive) {
  MakeArchive();
  WriteFileBytes(P("new.txt"), "new");
  // Sources take no lock, so another open does not keep one out; a directory
  // put in the file's place between the scan and the open does.
  TracedRunOptions options;
  options.BeforeOpen = [&](const std::string& path) {
    // The path is relative because the binary runs inside the directory. Checking for a regular
    // file makes the swap happen once, even if the name is opened again.
    if (path == "new.txt" && fs::is_regular_file(P("new.txt"))) {
      fs::remove(P("new.txt"));
      fs::create_directory(P("new.txt"));
    }
  };
  const TracedRunResult r = RunTraced(Zoq32Binary(), {"a", "ARC", "-m0"}, dir.Path(), options);
  // Two items are already written to the new archive when the third source fails. Its "Adding"
  // line appears because it is printed before the open.
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" + ReportLine("Adding a.txt") + AddProgress(5) +
                       PercentLine(5, 5) + ReportLine("Adding c.doc") + AddProgress(8) + PercentLine(8, 8) +
                       ReportLine("Adding new.txt") + "\nError:\nCan not open new.txt");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image);
}

TEST_F(DamagedArchiveTest, AFileOfFourGigabytesIsRefused) {
  MakeArchive();
  // A sparse file: no disk space is used.
  WriteFileBytes(P("big.bin"), "");
  // 0x100000000 is one more than the largest value the 32-bit size fields of an item can hold.
  fs::resize_file(P("big.bin"), 0x100000000ull);
  const RunResult r = RunZoq({"a", "ARC", "-m0", "big.bin"}, dir.Path());
  fs::remove(P("big.bin"));
  // No "Adding" line appears, so the size is refused before any item is reported as added.
  EXPECT_EQ(r.Out, Banner() + "\nUpdating archive : ARC.ZOQ\n" +
                       "\nError:\nFile too large for an archive (4 GB or more): big.bin");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), image);
}

}  // namespace
