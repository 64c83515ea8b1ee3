// How "a" and "d" put their new archive in place: planted links at the
// temporary archive's name, an archive name that is a link, and the owner of
// a replaced archive. Every race is driven through the binary's pause points.
// (Two runs on one archive: ConcurrentRunsTest.)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "SafetyFixture.h"
#include "support/PausedRun.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------- links at the temporary name

using PlantedLink = SafetyTest;

// Another user plants a link at ARC.$$$ between the run's look at the name
// and its creation of the file: nothing is written through it.
TEST_F(PlantedLink, IsNeverWrittenThrough) {
  const struct {
    const char* Label;
    const char* Target;
    bool TargetExists;
  } cases[] = {
      {"to a file", "victim.txt", true},
      {"to nothing yet", "made-through-link.txt", false},
  };
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const fs::path outside = P("outside");
  fs::create_directory(outside);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const fs::path target = outside / c.Target;
    if (c.TargetExists) WriteFileBytes(target, "precious");
    PausedRun run({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "create-temporary");
    ASSERT_TRUE(run.WaitUntilPaused());
    fs::create_symlink(target, P("ARC.$$$"));
    run.Resume();
    // The link is removed and the creation tried again.
    ASSERT_TRUE(run.WaitUntilPaused());
    run.Resume();
    const PausedRunResult done = run.Finish();
    EXPECT_EQ(done.ExitCode, 0) << done.Out;
    if (c.TargetExists) {
      EXPECT_EQ(ReadFileBytes(target), "precious");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("ARC.$$$"))));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(P("ARC.ZOQ"))));
    EXPECT_TRUE(NamesIn(P("ARC.ZOQ")).count("b.txt"));
  }
}

// A link planted again before every try: the run gives up after a few with
// the usual error, and the old archive stays.
TEST_F(PlantedLink, PlantedAgainAndAgainEndsWithCode8) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  WriteFileBytes(P("victim.txt"), "precious");
  PausedRun run({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "create-temporary");
  int tries = 0;
  while (run.WaitUntilPaused()) {
    ++tries;
    if (!fs::exists(fs::symlink_status(P("ARC.$$$")))) fs::create_symlink(P("victim.txt"), P("ARC.$$$"));
    run.Resume();
  }
  const PausedRunResult done = run.Finish();
  EXPECT_GT(tries, 1);
  EXPECT_LT(tries, 10);
  EXPECT_EQ(done.ExitCode, 8) << done.Out;
  EXPECT_TRUE(Contains(done.Out, "\nError:\nCan not open ARC.ZOQ")) << done.Out;
  EXPECT_EQ(ReadFileBytes(P("victim.txt")), "precious");
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
}

// ------------------------------------------------- an archive behind a link

using LinkedArchive = SafetyTest;

TEST_F(LinkedArchive, IsReplacedWhereItLiesAndTheLinkStays) {
  const struct {
    const char* Label;
    std::vector<std::string> Args;
    std::set<std::string> Names;
  } cases[] = {
      {"add", {"a", "link", "-m0", "b.txt"}, {"a.txt", "b.txt"}},
      {"delete", {"d", "link", "a.txt"}, {"b.txt"}},
  };
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const fs::path real = P("real");
  fs::create_directory(real);
  fs::rename(P("ARC.ZOQ"), real / "ARC.ZOQ");
  fs::create_symlink("real/ARC.ZOQ", P("link.ZOQ"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const RunResult r = RunZoq(c.Args, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_TRUE(fs::is_symlink(P("link.ZOQ")));
    EXPECT_EQ(fs::read_symlink(P("link.ZOQ")), fs::path("real/ARC.ZOQ"));
    EXPECT_EQ(NamesIn(real / "ARC.ZOQ"), c.Names);
    EXPECT_FALSE(fs::exists(real / "ARC.$$$"));
    EXPECT_FALSE(fs::exists(P("link.$$$")));
  }
}

// The new archive keeps the old one's owner, group and permission bits (this
// test needs the right to give files away).
TEST_F(LinkedArchive, ReplacedArchiveKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the right to change a file's owner";
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  ASSERT_EQ(chown(P("ARC.ZOQ").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(P("ARC.ZOQ").c_str(), 0640), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0", "b.txt"}, {"d", "ARC", "a.txt"}}) {
    SCOPED_TRACE(args[0]);
    ASSERT_EQ(RunZoq(args, dir.Path()).ExitCode, 0);
    struct stat st {};
    ASSERT_EQ(stat(P("ARC.ZOQ").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// Files this run creates from nothing get the usual mode (0666 less the
// umask), the exclusive creation of the temporary archive included.
TEST_F(LinkedArchive, NewFilesGetTheUsualMode) {
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  fs::create_directory(P("out"));
  ASSERT_EQ(RunZoq({"x", "../ARC"}, P("out")).ExitCode, 0);
  for (const fs::path& file : {P("ARC.ZOQ"), P("out") / "a.txt"}) {
    SCOPED_TRACE(file.string());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
}

}  // namespace
