// Which files and old items a command takes: "*.*" is every file, a stored
// name with '?' or '*' is looked up exactly, and reading a source leaves its
// access time alone.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ConsoleText.h"
#include "safety/SafetyFixture.h"

namespace fs = std::filesystem;

namespace {

using Selection = SafetyTest;

// An old item whose file is gone stays, although another file matches its
// name read as a pattern.
TEST_F(Selection, AStoredNameWithWildcardsIsLookedUpExactly) {
  const struct {
    const char* Stored;
    const char* Other;
  } cases[] = {{"what?.txt", "whatX.txt"}, {"star*.txt", "starfish.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    fs::remove(P("ARC.ZOQ"));
    WriteFileBytes(P(c.Stored), "stored");
    ASSERT_EQ(RunZoq({"a", "ARC", "-m0"}, dir.Path()).ExitCode, 0);
    fs::remove(P(c.Stored));
    WriteFileBytes(P(c.Other), "other");
    const RunResult r = RunZoq({"a", "ARC", "-m0"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{c.Stored, c.Other}));
    fs::remove(P(c.Other));
  }
}

// Names with two dots and more, through every command, with the default and
// the typed "*.*"; any other mask keeps the 8.3 rule.
TEST_F(Selection, StarDotStarIsEveryFile) {
  const std::set<std::string> names = {"jquery.min.js", "libfoo.so.1", "data.tar.gz", "plain.txt", "README"};
  for (const std::string& name : names) WriteFileBytes(P(name), "content of " + name);
  for (const std::vector<std::string>& add :
       {std::vector<std::string>{"a", "ARC", "-m0"}, {"a", "ARC", "-m0", "*.*"}}) {
    SCOPED_TRACE(add.size());
    fs::remove(P("ARC.ZOQ"));
    const RunResult a = RunZoq(add, dir.Path());
    EXPECT_EQ(a.ExitCode, 0) << a.Out;
    EXPECT_TRUE(Contains(a.Out, "  5 file(s)")) << a.Out;
    EXPECT_EQ(NamesIn(P("ARC.ZOQ")), names);
  }
  // The update's keep rule: every old item is replaced by its file.
  const RunResult update = RunZoq({"a", "ARC", "-m0"}, dir.Path());
  EXPECT_TRUE(Contains(update.Out, "  5 file(s)")) << update.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), names);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"l", "ARC"}, {"v", "ARC"}, {"l", "ARC", "*.*"}}) {
    const RunResult l = RunZoq(args, dir.Path());
    EXPECT_TRUE(Contains(l.Out, "     5 files")) << l.Out;
  }
  EXPECT_TRUE(Contains(RunZoq({"t", "ARC"}, dir.Path()).Out, "  5 file(s)"));
  for (const char* command : {"e", "x"}) {
    SCOPED_TRACE(command);
    const fs::path out = P(std::string("out-") + command);
    fs::create_directory(out);
    const RunResult x = RunZoq({command, "../ARC", "*.*"}, out);
    EXPECT_EQ(x.ExitCode, 0) << x.Out;
    for (const std::string& name : names) EXPECT_EQ(ReadFileBytes(out / name), "content of " + name);
  }
  // "*.js" keeps its 8.3 meaning: '*' stops at the first dot.
  const RunResult js = RunZoq({"d", "ARC", "*.js"}, dir.Path());
  EXPECT_TRUE(Contains(js.Out, "  0 file(s)")) << js.Out;
  const RunResult d = RunZoq({"d", "ARC", "*.*"}, dir.Path());
  EXPECT_TRUE(Contains(d.Out, "  5 file(s)\nDeleting empty archive ARC.ZOQ")) << d.Out;
}

timespec AccessTime(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_atim;
}

// An access time a day and more in the past, which every read updates where
// the file system keeps access times at all.
void SetOldAccessTime(const fs::path& file) {
  const timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}};  // 2000-01-01
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

TEST_F(Selection, ReadingASourceKeepsItsAccessTime) {
  WriteFileBytes(P("probe.txt"), "probe");
  SetOldAccessTime(P("probe.txt"));
  (void)ReadFileBytes(P("probe.txt"));
  if (AccessTime(P("probe.txt")).tv_sec == 946684800) GTEST_SKIP() << "this file system keeps no access times";
  fs::remove(P("probe.txt"));

  WriteFileBytes(P("a.txt"), std::string(5000, 'a'));
  SetOldAccessTime(P("a.txt"));
  const RunResult r = RunZoq({"a", "ARC"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(AccessTime(P("a.txt")).tv_sec, 946684800);
}

}  // namespace
