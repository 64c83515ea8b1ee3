// zoqmount's console through the real binary: for each command line, the
// exact standard output and standard error and the exit code. None of these
// lines mounts anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mounted/MountSupport.h"
#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Compared as a whole with what both --help and -h print, so a changed word, space or line break
// in the program's help has to be made here too.
const char* const kUsage =
    "Usage: zoqmount [OPTION]... ARCHIVE MOUNTPOINT\n"
    "Shows the items of the .ZOQ archive ARCHIVE as read-only files below the\n"
    "directory MOUNTPOINT. zoqmount returns once the mount is ready and serves it\n"
    "in the background; 'fusermount3 -u MOUNTPOINT' ends it.\n"
    "\n"
    "  --password=PW         un-garble the garbled items with PW (other users may\n"
    "                        see it in the process list: use --password-file)\n"
    "  --password-file=FILE  the password is the first line of FILE\n"
    "                        ('-': of standard input)\n"
    "  -f                    stay in the foreground\n"
    "  -d                    stay in the foreground and show every request\n"
    "  -o OPTION[,OPTION...] mount options: FUSE's (allow_other, max_threads=N, ...),\n"
    "                        cache=MB (items and checkpoints kept, default 128),\n"
    "                        decoders=N (decoders alive at once, default 8)\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Exit status: 0 mounted, 1 command line or password file, 3 mount failed,\n"
    "4 damaged item header, 5 archive cannot be opened, 7 not an archive.\n";

// Follows the one-line message when the command line itself is wrong. The missing password file
// and the option FUSE rejects also end with 1, but their expected text goes without this line.
const char* const kTryHelp = "Try 'zoqmount --help' for more.\n";

// The rows below fill this by position, so the order of the fields is part of each row. What is
// streamed into the failure messages because the test names carry only an index.
struct ConsoleCase {
  const char* What;
  std::vector<std::string> Args;
  std::string Out;
  std::string Err;
  int ExitCode;
};

class MountCommandLine : public ::testing::TestWithParam<ConsoleCase> {};

// Each row gets a fresh directory holding everything a row may name: a mount point, a plain
// folder, a text file, a good archive and a damaged one. Names such as missing.ZOQ and nowhere
// work because they are not created here.
TEST_P(MountCommandLine, PrintsExactlyAndEndsWithItsCode) {
  const ConsoleCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.Path() / "mnt");
  fs::create_directory(dir.Path() / "folder");
  WriteFileBytes(dir.Path() / "notes.txt", "not an archive\n");
  WriteFileBytes(dir.Path() / "arc.ZOQ", BuildArchive({{"a.txt", 0, 0, {'a'}, {'a'}}}));
  // A damaged header: the name's byte changed under the header CRC.
  std::string bad = BuildArchive({{"a.txt", 0, 0, {'a'}, {'a'}}});
  // Index 64 is the first letter of the item's name: a.txt becomes b.txt while the stored CRC
  // still belongs to a.txt. The length stays the same, so the checksum is what gives the damage
  // away. If BuildArchive lays out its headers differently, this index must move along.
  bad[8 + 56] = 'b';
  WriteFileBytes(dir.Path() / "bad.ZOQ", bad);
  // Run inside the temporary directory, so the rows can use bare names and the expected messages
  // can repeat them without a path that changes from run to run.
  const RunResult run = RunProgram(ZoqmountBinary(), c.Args, dir.Path());
  EXPECT_EQ(run.Out, c.Out) << c.What;
  EXPECT_EQ(run.Err, c.Err) << c.What;
  EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What;
  // Checked for the failing rows as well as for help and version: an exit code alone would not
  // show a mount left behind.
  EXPECT_FALSE(IsMountPoint(dir.Path() / "mnt")) << c.What;
}

// Rows are named by position, Case0 for "help" and Case5 for "unknown option", since gtest does
// not accept the spaces and commas of What in a test name; a row put in the middle renumbers those
// after it. "help, short" gives an archive without a mount point and still expects 0, so help wins
// over the missing argument. A missing archive expects 5, but a directory or a text file in its
// place expects 7.
INSTANTIATE_TEST_SUITE_P(
    Lines, MountCommandLine,
    ::testing::Values(
        ConsoleCase{"help", {"--help"}, kUsage, "", 0}, ConsoleCase{"help, short", {"-h", "arc.ZOQ"}, kUsage, "", 0},
        ConsoleCase{"version", {"--version"}, "zoqmount 0.3.0\n", "", 0},
        ConsoleCase{"nothing", {}, "", std::string("zoqmount: no archive and no mount point given\n") + kTryHelp, 1},
        ConsoleCase{"no mount point", {"arc.ZOQ"}, "", std::string("zoqmount: no mount point given\n") + kTryHelp, 1},
        ConsoleCase{"unknown option",
                    {"-s", "arc.ZOQ", "mnt"},
                    "",
                    std::string("zoqmount: unknown option '-s'\n") + kTryHelp,
                    1},
        ConsoleCase{"bad cache size",
                    {"-o", "cache=lots", "arc.ZOQ", "mnt"},
                    "",
                    std::string("zoqmount: -o cache needs a number of MB from 1 up: 'cache=lots'\n") + kTryHelp,
                    1},
        ConsoleCase{"no password file",
                    {"--password-file=missing.txt", "arc.ZOQ", "mnt"},
                    "",
                    "zoqmount: missing.txt: No such file or directory\n",
                    1},
        ConsoleCase{"no archive", {"missing.ZOQ", "mnt"}, "", "zoqmount: missing.ZOQ: No such file or directory\n", 5},
        ConsoleCase{"not an archive", {"notes.txt", "mnt"}, "", "zoqmount: notes.txt: not a .ZOQ archive\n", 7},
        ConsoleCase{"a directory", {"folder", "mnt"}, "", "zoqmount: folder: not a .ZOQ archive\n", 7},
        ConsoleCase{"damaged header", {"bad.ZOQ", "mnt"}, "", "zoqmount: bad.ZOQ: Bad archive file header\n", 4},
        ConsoleCase{
            "no mount point there", {"arc.ZOQ", "nowhere"}, "", "zoqmount: nowhere: No such file or directory\n", 3},
        ConsoleCase{"a file as mount point", {"arc.ZOQ", "notes.txt"}, "", "zoqmount: notes.txt: not a directory\n", 3},
        ConsoleCase{"an option FUSE does not know",
                    {"-o", "bogus", "arc.ZOQ", "mnt"},
                    "",
                    "fuse: unknown option(s): `-o bogus'\n",
                    1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
