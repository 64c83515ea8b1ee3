// A real tree archived by "zoq32 a -r" and mounted: the tools see the same
// files as in the tree (diff -r), each with the size, times and mode that
// "zoq32 x" gives it, blocks for its packed size, and nothing can be
// written. The archive is held by its descriptor: replacing it by a later
// "a" changes nothing in the mount.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mounted/MountSupport.h"
#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Fixture with three views of one set of files: the source tree, arc.ZOQ made from it, and the
// extraction x that serves as the reference for metadata. SetUp only creates the mount point; each
// test mounts the archive itself, so it can choose what to do before and after.
class MountedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path tree = Dir.Path() / "tree";
    fs::create_directories(tree / "deep" / "er" / "est");
    fs::copy(fs::path(ZOQ_SOURCE_DIR) / "src" / "lz", tree / "lz");
    fs::copy(fs::path(ZOQ_SOURCE_DIR) / "src" / "api", tree / "api");
    fs::copy_file(fs::path(ZOQ_SOURCE_DIR) / "README.md", tree / "README.md");
    WriteFileBytes(tree / "empty.txt", "");
    WriteFileBytes(tree / "deep" / "er" / "est" / "leaf.txt", "leaf\n");
    WriteFileBytes(tree / "read-only.txt", "do not change me\n");
    // The write permission has to go after the contents are in. This is the one file made
    // read-only here on purpose, so that the 0444 branch of the mode check has a case.
    fs::permissions(tree / "read-only.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Running inside the tree makes the stored names relative to it, and the archive goes one
    // level up so that it is not among the files being archived.
    ASSERT_EQ(RunZoq({"a", "../arc", "-r"}, tree).ExitCode, 0);
    // What extraction makes of it, for the times and modes to compare with.
    fs::create_directory(Dir.Path() / "x");
    // Extraction runs in a directory of its own, so tree stays as it was and can still be compared
    // with the mount.
    ASSERT_EQ(RunZoq({"x", "../arc.ZOQ"}, Dir.Path() / "x").ExitCode, 0);
    fs::create_directory(Point);
  }

  // Dir must stay declared before Point: members are initialised in declaration order, and Point
  // is built from Dir.Path().
  TempDir Dir;
  const fs::path Point = Dir.Path() / "mnt";
};

TEST_F(MountedTree, ShowsTheTreeAsExtractionLeavesIt) {
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  EXPECT_EQ(mount.Run().Out, "");
  EXPECT_EQ(mount.Run().Err, "");
  // diff exits with 0 only when both sides hold the same names with the same contents, so a file
  // missing from the mount fails here as well as an extra one.
  const RunResult diff = RunProgram("/usr/bin/diff", {"-r", "tree", "mnt"}, Dir.Path());
  EXPECT_EQ(diff.ExitCode, 0) << diff.Out << diff.Err;

  const std::map<std::string, StoredItem> stored = ItemsOf(ReadFileBytes(Dir.Path() / "arc.ZOQ"));
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Dir.Path() / "x")) {
    const fs::path relative = fs::relative(entry.path(), Dir.Path() / "x");
    SCOPED_TRACE(relative.string());
    struct stat extracted {};
    struct stat mounted {};
    ASSERT_EQ(lstat(entry.path().c_str(), &extracted), 0);
    ASSERT_EQ(lstat((Point / relative).c_str(), &mounted), 0);
    // A directory has one fixed mode in the mount, whatever the extracted one has; its size and
    // times are not compared.
    if (S_ISDIR(extracted.st_mode)) {
      EXPECT_EQ(mounted.st_mode, S_IFDIR | 0755);
      continue;
    }
    ++files;
    // Only the owner's write bit of the extracted file counts. A file extracted as 0664 shows as
    // 0644 and one extracted as 0440 shows as 0444.
    EXPECT_EQ(mounted.st_mode,
              S_ISREG(extracted.st_mode) && (extracted.st_mode & S_IWUSR) == 0 ? S_IFREG | 0444 : S_IFREG | 0644);
    EXPECT_EQ(mounted.st_size, extracted.st_size);
    EXPECT_EQ(mounted.st_mtim.tv_sec, extracted.st_mtim.tv_sec);
    EXPECT_EQ(mounted.st_mtim.tv_nsec, extracted.st_mtim.tv_nsec);
    EXPECT_EQ(mounted.st_nlink, 1u);
    EXPECT_EQ(mounted.st_uid, getuid());
    // Items are stored with '\' between the parts, so deep/er/est/leaf.txt has to be looked up as
    // deep\er\est\leaf.txt.
    std::string name = relative.string();
    for (char& c : name)
      if (c == '/') c = '\\';
    ASSERT_EQ(stored.count(name), 1u);
    // st_blocks counts units of 512 bytes, rounded up: a packed size of 512 gives 1 block, 513
    // gives 2, and 0 gives none.
    EXPECT_EQ(mounted.st_blocks, (stored.at(name).PackedSize + 511) / 512) << "du adds up the packed sizes";
  }
  // Each extracted file was found in the archive by its own name, so equal counts mean that the
  // archive has no item left over that the loop did not check.
  EXPECT_EQ(files, stored.size());
  struct stat deep {};
  ASSERT_EQ(stat((Point / "deep").c_str(), &deep), 0);
  // deep has the single subdirectory er: its entry in the parent, its own "." and the ".." of er
  // make 3.
  EXPECT_EQ(deep.st_nlink, 3u) << "a directory counts its subdirectories' links";

  // The word struct is required, because statvfs is also the name of the function called on the
  // next line.
  struct statvfs fs {};
  ASSERT_EQ(statvfs(Point.c_str(), &fs), 0);
  EXPECT_NE(fs.f_flag & ST_RDONLY, 0u);
  EXPECT_TRUE(mount.Unmount());
  EXPECT_FALSE(IsMountPoint(Point));
}

// Runs a table of modifying calls against one mount. Each must return -1 with EROFS; another
// error, such as EACCES or ENOENT, fails the test even though nothing would have been written.
TEST_F(MountedTree, NothingCanBeWritten) {
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  const fs::path file = Point / "README.md";
  const std::string text = file.string();
  const std::string dir = (Point / "lz").string();
  // The lambdas capture by reference, so text, dir and Point have to outlive the loop that calls
  // them.
  const struct {
    const char* What;
    std::function<int()> Call;
  } calls[] = {
      {"open for writing", [&] { return open(text.c_str(), O_WRONLY); }},
      {"open for reading and writing", [&] { return open(text.c_str(), O_RDWR); }},
      {"open to append", [&] { return open(text.c_str(), O_WRONLY | O_APPEND); }},
      {"create", [&] { return open((Point / "new.txt").c_str(), O_WRONLY | O_CREAT, 0644); }},
      {"truncate", [&] { return truncate(text.c_str(), 0); }},
      {"mkdir", [&] { return mkdir((Point / "dir").c_str(), 0755); }},
      {"unlink", [&] { return unlink(text.c_str()); }},
      {"rmdir", [&] { return rmdir(dir.c_str()); }},
      {"rename", [&] { return rename(text.c_str(), (Point / "moved.md").c_str()); }},
      {"chmod", [&] { return chmod(text.c_str(), 0600); }},
      {"utimes", [&] { return utimensat(AT_FDCWD, text.c_str(), nullptr, 0); }},
      {"symlink", [&] { return symlink("README.md", (Point / "link").c_str()); }},
      {"link", [&] { return link(text.c_str(), (Point / "hard").c_str()); }},
  };
  for (const auto& call : calls) {
    errno = 0;
    const int result = call.Call();
    // Saved at once, because building the messages below may itself change errno. It was cleared
    // before the call since a successful call does not reset it.
    const int error = errno;
    EXPECT_EQ(result, -1) << call.What;
    EXPECT_EQ(error, EROFS) << call.What << ": " << std::strerror(error);
    // Only an open returns a descriptor to close. The other calls return 0 on success, and closing
    // that would close standard input.
    if (result >= 0 && std::string(call.What).rfind("open", 0) == 0) close(result);
  }
  EXPECT_EQ(ReadPath(file), ReadFileBytes(Dir.Path() / "tree" / "README.md"));
}

TEST_F(MountedTree, AnArchiveReplacedByALaterRunChangesNothing) {
  RealMount mount(Dir.Path() / "arc.ZOQ", Point);
  ASSERT_TRUE(mount.Mounted()) << mount.Run().Err;
  const std::vector<std::string> before = ListNames(Point);
  // The mount takes no lock: the run replaces the archive as usual.
  WriteFileBytes(Dir.Path() / "tree" / "added.txt", "added later\n");
  // This changes the tree's copy, so the old contents have to be taken from the source directory
  // when the mount is read below.
  WriteFileBytes(Dir.Path() / "tree" / "README.md", "changed\n");
  const RunResult add = RunZoq({"a", "../arc", "added.txt", "README.md", "-y"}, Dir.Path() / "tree");
  EXPECT_EQ(add.ExitCode, 0) << add.Out;
  // The listing taken before the run must come back unchanged, although the new archive at the
  // same path now has added.txt.
  EXPECT_EQ(ListNames(Point), before);
  EXPECT_EQ(ReadPath(Point / "README.md"), ReadFileBytes(fs::path(ZOQ_SOURCE_DIR) / "README.md"));
  EXPECT_EQ(ReadPath(Point / "added.txt"), ErrnoText(ENOENT));
}

}  // namespace
