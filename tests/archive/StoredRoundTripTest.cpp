// A real tree through "a -r -m0" and "x": identical bytes, times and
// read-only bits; and an "a" killed half-way leaves the old archive as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "ConsoleText.h"
#include "support/RunBinary.h"

namespace fs = std::filesystem;

namespace {

// Runs the real binary over files on disk and compares what it leaves with facts recorded
// beforehand. BuildTree makes a repeatable source tree, Snapshot maps each regular file's relative
// path to these facts, and the round trip compares the maps taken before adding and after
// extracting. The second test forks an add by hand, since it must kill the process midway, and
// then checks the old archive byte for byte. Each test works in its own temporary directory.
struct FileFacts {
  std::string Data;
  fs::file_time_type WriteTime;
  bool ReadOnly;
  bool operator==(const FileFacts&) const = default;
};

// Directories get no entry, so an empty one leaves no trace in the map. The skip name is compared
// with the file name at any depth, and an empty skip excludes nothing.
std::map<std::string, FileFacts> Snapshot(const fs::path& root, const std::string& skip) {
  std::map<std::string, FileFacts> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename() == skip) continue;
    const bool readOnly = (e.status().permissions() & fs::perms::owner_write) == fs::perms::none;
    files[fs::relative(e.path(), root).string()] = {ReadFileBytes(e.path()), e.last_write_time(), readOnly};
  }
  return files;
}

// Nested directories with a few hundred files: empty ones, one of three
// store blocks and one byte, read-only ones, names with spaces, and write
// times with sub-second parts (FILETIME keeps 100 ns).
void BuildTree(const fs::path& root) {
  // The fixed seed gives the same sizes, bytes and time fractions on every run.
  std::mt19937 random(12345);
  const char* const directories[] = {"", "docs", "docs/old notes", "src", "src/lib", "src/lib/deep dir", "empty dir"};
  int n = 0;
  for (const char* d : directories) {
    fs::create_directories(root / d);
    // Six directories get 45 files each and "empty dir" breaks out at once: 270 files, numbered
    // through so that no name repeats.
    for (int i = 0; i < 45; ++i, ++n) {
      std::string name = "file" + std::to_string(n) + (i % 3 == 0 ? " with space" : "") + (i % 4 == 0 ? ".txt" : ".bin");
      if (std::string_view(d) == "empty dir") break;
      std::string data(random() % 3000, '\0');
      if (i % 9 == 0) data.clear();
      for (char& c : data) c = static_cast<char>(random());
      const fs::path path = root / d / name;
      WriteFileBytes(path, data);
      // Days stop at 28 so that every month is valid. The fraction is a multiple of 100 ns below
      // one second; i = 31 gives 1991-08-04 07:31 plus that fraction.
      fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                    Utc(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60) +
                                    std::chrono::nanoseconds(100 * (random() % 10000000))));
      // Comes after the write, which a missing owner write bit could make fail.
      if (i % 7 == 3) fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    }
  }
  // 122881 bytes: two full blocks of 61440 and a third holding a single byte.
  WriteFileBytes(root / "src/three blocks.bin", std::string(61440 * 2 + 1, 'x') + "");
  fs::last_write_time(root / "src/three blocks.bin", std::chrono::file_clock::from_sys(Utc(2024, 2, 29, 23, 59)));
}

TEST(StoredRoundTrip, ATreeComesBackIdentical) {
  TempDir dir;
  const fs::path source = dir.Path() / "source";
  const fs::path target = dir.Path() / "target";
  BuildTree(source);
  fs::create_directories(target);
  // Taken before the add, so the archive created inside the source tree is not counted.
  const std::map<std::string, FileFacts> before = Snapshot(source, "");
  ASSERT_GT(before.size(), 250u);

  const RunResult a = RunZoq({"a", "-r", "-m0", "ARC"}, source);
  ASSERT_EQ(a.ExitCode, 0) << a.Out;
  fs::rename(source / "ARC.ZOQ", target / "ARC.ZOQ");

  const RunResult t = RunZoq({"t", "ARC"}, target);
  EXPECT_EQ(t.ExitCode, 0);
  std::size_t oks = 0;
  // Counts one "  Ok" line end per tested item; the total must equal the number of source files.
  for (std::size_t at = 0; (at = t.Out.find("  Ok\n", at)) != std::string::npos; ++at) ++oks;
  EXPECT_EQ(oks, before.size());
  EXPECT_NE(t.Out.find(ReportLine("Testing src\\three blocks.bin") + kColumnReturn + SizeColumn(122881) +
                       SizeColumn(122881) + ExtractProgress(122881) + "  Ok\n"),
            std::string::npos);

  const RunResult x = RunZoq({"x", "ARC"}, target);
  EXPECT_EQ(x.ExitCode, 0);
  const std::map<std::string, FileFacts> after = Snapshot(target, "ARC.ZOQ");
  // Equal sizes, together with every old name being found below, also rule out extra files.
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, facts] : before) {
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    EXPECT_EQ(it->second.Data, facts.Data) << name;
    EXPECT_EQ(it->second.WriteTime, facts.WriteTime) << name;
    EXPECT_EQ(it->second.ReadOnly, facts.ReadOnly) << name;
  }
}

TEST(StoredRoundTrip, AKilledAddLeavesTheOldArchiveUnchanged) {
  TempDir dir;
  WriteFileBytes(dir.Path() / "a.txt", "the old contents");
  ASSERT_EQ(RunZoq({"a", "ARC", "-m0"}, dir.Path()).ExitCode, 0);
  const std::string old = ReadFileBytes(dir.Path() / "ARC.ZOQ");
  // A sparse source: large enough that the add is still running when the
  // temporary archive has grown past its first megabyte.
  WriteFileBytes(dir.Path() / "big.bin", "");
  fs::resize_file(dir.Path() / "big.bin", 1ull << 30);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // After fork the child leaves only through exec or _exit, which does not flush the stdio
    // buffers copied from the test process.
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(Zoq32Binary().c_str(), Zoq32Binary().c_str(), "a", "ARC", "-m0", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool running = true;
  int status = 0;
  while (true) {
    std::error_code ec;
    const auto size = fs::file_size(dir.Path() / "ARC.$$$", ec);
    // The error check must come first: while the temporary archive does not exist, file_size
    // returns the largest value, which would pass as over one megabyte.
    if (!ec && size > (1u << 20)) break;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      running = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Stops here if the child has already been reaped, so no signal goes to a process id that is no
  // longer ours.
  ASSERT_TRUE(running) << "the add ended before it could be interrupted";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(ReadFileBytes(dir.Path() / "ARC.ZOQ"), old);
  // Without the 1 GiB file the following add has only small input.
  fs::remove(dir.Path() / "big.bin");
  const RunResult t = RunZoq({"t", "ARC"}, dir.Path());
  EXPECT_EQ(t.ExitCode, 0);
  // The next add starts afresh over the stale temporary archive.
  const RunResult again = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_FALSE(fs::exists(dir.Path() / "ARC.$$$"));
}

}  // namespace
