// The life of a mount: 100,000 items mounted and walked; the program
// returning once the mount is ready and its server ending after the
// unmount; SIGTERM unmounting too; -f keeping the program in the
// foreground until the unmount.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "mounted/MountSupport.h"
#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The same text goes into both byte fields of Item, with both numbers 0.
Item Stored(const std::string& name, const std::string& text) {
  return Item{name, 0, 0, Bytes(text.begin(), text.end()), Bytes(text.begin(), text.end())};
}

// Item i of the large archive: 100 directories of 10 subdirectories of 100
// files.
std::string PathOf(int i) {
  // Item 4711 becomes d4/s7/f4711.txt: 4711 / 1000 is 4, and 4711 / 100 % 10 is 7. The file name
  // keeps the whole number, so no two items share a name.
  std::string path = "d";
  path += std::to_string(i / 1000);
  path += "/s";
  path += std::to_string(i / 100 % 10);
  path += "/f";
  path += std::to_string(i);
  path += ".txt";
  return path;
}

// Counts newlines, so a last line without one would not be counted; find and ls end each line with
// one.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MountLife, AHundredThousandItemsMountAndCanBeWalked) {
  TempDir dir;
  constexpr int kItems = 100000;
  std::vector<Item> items;
  items.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    std::string name = PathOf(i);
    // The archive gets its names with backslashes, while the checks below look the files up with
    // slashes: the mount has to turn the one into directories of the other.
    std::replace(name.begin(), name.end(), '/', '\\');
    std::string text = std::to_string(i);
    text += '\n';
    items.push_back(Stored(name, text));
  }
  WriteFileBytes(dir.Path() / "many.ZOQ", BuildArchive(items));
  const fs::path point = dir.Path() / "mnt";
  fs::create_directory(point);
  RealMount mount(dir.Path() / "many.ZOQ", point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  const RunResult files = RunProgram("/usr/bin/find", {"mnt", "-type", "f"}, dir.Path());
  EXPECT_EQ(files.ExitCode, 0) << files.Err;
  EXPECT_EQ(Lines(files.Out), std::size_t{kItems});
  const RunResult dirs = RunProgram("/usr/bin/find", {"mnt", "-type", "d"}, dir.Path());
  // The mount point itself, the 100 d directories and 10 s directories in each of them.
  // Directories are not items of the archive, so the mount has to derive them from the names.
  EXPECT_EQ(Lines(dirs.Out), 1 + 100 + 1000u);
  const RunResult listing = RunProgram("/bin/ls", {"-R", "mnt"}, dir.Path());
  EXPECT_EQ(listing.ExitCode, 0) << listing.Err;
  // Only a lower bound, because ls -R also prints a heading for each directory and the names of
  // the subdirectories.
  EXPECT_GT(Lines(listing.Out), std::size_t{kItems});
  // The first item, one from the middle and the last. A failed read comes back as "errno N", which
  // cannot equal the expected number and newline.
  for (const int i : {0, 4711, 99999}) {
    const fs::path file = point / PathOf(i);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(ReadPath(file), std::to_string(i) += '\n');
  }
}

class MountLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(Dir.Path() / "arc.ZOQ", BuildArchive({Stored("a.txt", "alive\n")}));
    fs::create_directory(Point);
  }
  // Dir must stay above Point, whose initializer uses it. A RealMount local to a test body is
  // destroyed before the fixture, so the unmount comes before the directory is removed.
  TempDir Dir;
  const fs::path Point = Dir.Path() / "mnt";
};

TEST_F(MountLifeCycle, ReturnsMountedAndItsServerEndsAtTheUnmount) {
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  EXPECT_EQ(mount.Run().ExitCode, 0);
  EXPECT_EQ(mount.Run().Out, "");
  EXPECT_EQ(mount.Run().Err, "");
  // Ready as the program returns: no wait.
  EXPECT_TRUE(IsMountPoint(Point));
  EXPECT_EQ(ReadPath(Point / "a.txt"), "alive\n");
  // Server() is -1 when no process was found.
  ASSERT_GT(mount.Server(), 0) << "no process serves the mount";
  EXPECT_NE(mount.Server(), getpid());
  EXPECT_TRUE(mount.Unmount());
  EXPECT_FALSE(IsMountPoint(Point));
}

TEST_F(MountLifeCycle, SigtermUnmounts) {
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  // Must stop the test here: kill with a pid of -1 would send SIGTERM to every process this user
  // may signal.
  ASSERT_GT(mount.Server(), 0);
  ASSERT_EQ(kill(mount.Server(), SIGTERM), 0);
  EXPECT_TRUE(mount.AwaitServerEnd());
  EXPECT_FALSE(IsMountPoint(Point));
}

// RealMount runs the program to its end before it looks for the mount, which does not suit -f, so
// this test forks and watches the child itself.
TEST_F(MountLifeCycle, InTheForegroundUntilTheUnmount) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    execl(ZoqmountBinary().c_str(), ZoqmountBinary().c_str(), "-f", (Dir.Path() / "arc.ZOQ").c_str(), Point.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit keeps the forked copy of the test program from running
    // its exit handlers and flushing its buffers a second time.
    _exit(127);
  }
  // While the parent held this write end, the read loop at the end would never see the end of the
  // pipe.
  close(out[1]);
  // The program does not return before the unmount: wait for the mount to
  // appear (or the program to end early) instead.
  int status = 0;
  bool ended = false;
  while (!IsMountPoint(Point)) {
    // WNOHANG gives 0 while the child runs. Without this check a program that failed to mount
    // would keep the loop spinning forever.
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::yield();
  }
  ASSERT_FALSE(ended) << "zoqmount -f ended before mounting";
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "still running while mounted";
  EXPECT_EQ(ReadPath(Point / "a.txt"), "alive\n");
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "fusermount3 -u \"$0\"", Point.string()}, "/").ExitCode, 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string printed;
  char buffer[4096];
  // The child has ended by now, but the pipe still holds what it wrote; read returns 0 once that
  // is used up.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(IsMountPoint(Point));
}

}  // namespace
