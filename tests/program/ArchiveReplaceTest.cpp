// How "a" and "d" put their new archive in place: planted links at the
// temporary archive's name, an archive name that is a link, and the owner of
// a replaced archive. Every race is driven through the binary's pause points.
// (Two runs on one archive: ConcurrentRunsTest.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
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

// ------------------------------------- a file left at the temporary name

// A file already at ARC.$$$ is removed only when the run can show that no
// run holds it: it can open it alone. Another user's file that it cannot
// open may be a run's work in progress, and stays (exit 8), as does one a
// run holds.
TEST_F(PlantedLink, OnlyATemporaryArchiveShownToBeLeftOverIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a second user's program";
  const struct {
    const char* Label;
    fs::perms Mode;
    bool Held;
    bool Removed;
  } cases[] = {
      {"another user's that cannot be opened", fs::perms::owner_read | fs::perms::owner_write, false, false},
      {"another user's that can be opened", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
       false, true},
      {"one a run holds", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, true, false},
  };
  WriteFileBytes(P("b.txt"), "bravo");
  fs::permissions(P("b.txt"), fs::perms::owner_all | fs::perms::others_read);
  fs::permissions(dir.Path(), fs::perms::all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteFileBytes(P("ARC.$$$"), "left here");
    ASSERT_EQ(chown(P("ARC.$$$").c_str(), 1234, 1234), 0);
    fs::permissions(P("ARC.$$$"), c.Mode);
    const int holder = open(P("ARC.$$$").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    if (c.Held) {
      ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    const RunResult r = RunProgramAs(&kNobody, Zoq32Binary(), {"a", "ARC", "-m0", "b.txt"}, dir.Path());
    close(holder);
    if (c.Removed) {
      EXPECT_EQ(r.ExitCode, 0) << r.Out;
      EXPECT_EQ(NamesIn(P("ARC.ZOQ")), std::set<std::string>{"b.txt"});
      EXPECT_FALSE(fs::exists(P("ARC.$$$")));
    } else {
      EXPECT_EQ(r.ExitCode, 8) << r.Out;
      EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not open ARC.ZOQ")) << r.Out;
      EXPECT_EQ(ReadFileBytes(P("ARC.$$$")), "left here");
      EXPECT_FALSE(fs::exists(P("ARC.ZOQ")));
    }
    fs::remove(P("ARC.ZOQ"));
    fs::remove(P("ARC.$$$"));
  }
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

// In a directory that is sticky and writable by everyone (a shared /tmp),
// a link is followed only where the system's rule for such directories
// would follow it: when it is the caller's own, or belongs to the
// directory's owner. Another user's link there is refused as a file that
// cannot be opened, and the file it points to stays as it was.
TEST_F(LinkedArchive, IsFollowedInASharedDirectoryOnlyAsTheSystemWould) {
  constexpr uid_t kDirectoryOwner = 1234;
  const struct {
    const char* Label;
    fs::perms DirectoryMode;
    uid_t LinkOwner;
    bool Followed;
  } cases[] = {
      {"another user's link, sticky directory writable by all", fs::perms::all | fs::perms::sticky_bit, 65534, false},
      {"the caller's own link", fs::perms::all | fs::perms::sticky_bit, 0, true},
      {"the directory owner's link", fs::perms::all | fs::perms::sticky_bit, kDirectoryOwner, true},
      {"another user's link, not sticky", fs::perms::all, 65534, true},
      {"another user's link, sticky, not writable by others",
       fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec |
           fs::perms::sticky_bit,
       65534, true},
  };
  WriteFileBytes(P("a.txt"), "alpha");
  WriteFileBytes(P("b.txt"), "bravo");
  WriteFileBytes(P("c.txt"), "charlie");
  fs::create_directory(P("victim"));
  fs::create_directory(P("pub"));
  ASSERT_EQ(chown(P("pub").c_str(), kDirectoryOwner, kDirectoryOwner), 0);
  // The link is the archive name itself, or a directory on the way to it.
  const struct {
    const char* Link;
    const char* Target;
    const char* Archive;
  } links[] = {{"pub/backup.ZOQ", "../victim/ARC.ZOQ", "pub/backup"}, {"pub/dir", "../victim", "pub/dir/ARC"}};
  for (const auto& c : cases) {
    for (const auto& link : links) {
      for (const char* command : {"a", "d"}) {
        SCOPED_TRACE(std::string(c.Label) + ", " + link.Link + ", " + command);
        ASSERT_EQ(RunZoq({"a", "victim/ARC", "-m0", "a.txt", "b.txt"}, dir.Path()).ExitCode, 0);
        const std::string old = ReadFileBytes(P("victim/ARC.ZOQ"));
        fs::permissions(P("pub"), c.DirectoryMode);
        fs::create_symlink(link.Target, P(link.Link));
        ASSERT_EQ(lchown(P(link.Link).c_str(), c.LinkOwner, c.LinkOwner), 0);
        const std::vector<std::string> args = command == std::string("a")
                                                  ? std::vector<std::string>{"a", link.Archive, "-m0", "c.txt"}
                                                  : std::vector<std::string>{"d", link.Archive, "a.txt"};
        const RunResult r = RunZoq(args, dir.Path());
        if (c.Followed) {
          EXPECT_EQ(r.ExitCode, 0) << r.Out;
          EXPECT_NE(ReadFileBytes(P("victim/ARC.ZOQ")), old);
        } else {
          EXPECT_EQ(r.ExitCode, 1) << r.Out;
          EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not open " + std::string(link.Archive) + ".ZOQ")) << r.Out;
          EXPECT_EQ(ReadFileBytes(P("victim/ARC.ZOQ")), old);
        }
        EXPECT_TRUE(fs::is_symlink(P(link.Link)));
        EXPECT_FALSE(fs::exists(P("victim/ARC.$$$")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(P("pub/backup.$$$"))));
        fs::remove(P(link.Link));
        fs::remove(P("victim/ARC.ZOQ"));
      }
    }
  }
}

// The line about an emptied archive names the file that goes, not the link
// to it, which stays.
TEST_F(LinkedArchive, AnEmptiedArchiveIsNamedWhereItLay) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  fs::create_directory(P("real"));
  fs::rename(P("ARC.ZOQ"), P("real/ARC.ZOQ"));
  fs::create_symlink("real/ARC.ZOQ", P("link.ZOQ"));
  const RunResult r = RunZoq({"d", "link", "a.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  const std::string removed = fs::canonical(P("real")).string() + "/ARC.ZOQ";
  EXPECT_TRUE(r.Out.ends_with("  1 file(s)\nDeleting empty archive " + removed)) << r.Out;
  EXPECT_FALSE(fs::exists(P("real/ARC.ZOQ")));
  EXPECT_TRUE(fs::is_symlink(P("link.ZOQ")));
}

// The file a link names is replaced where it lies, also in a directory whose
// name holds a '\' (part of the name, never a separator there).
TEST_F(LinkedArchive, ALinkIntoADirectoryWithABackslashReplacesTheFileThere) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  fs::create_directories(P("back\\slash"));
  fs::create_directories(P("back/slash"));
  fs::rename(P("ARC.ZOQ"), P("back\\slash/ARC.ZOQ"));
  fs::create_symlink("back\\slash/ARC.ZOQ", P("link.ZOQ"));
  const RunResult r = RunZoq({"a", "link", "-m0", "b.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(NamesIn(P("back\\slash/ARC.ZOQ")), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(fs::is_empty(P("back/slash")));
  EXPECT_FALSE(fs::exists(P("back\\slash/ARC.$$$")));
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
