// Runs that meet on one archive. Who keeps whom out: an archive that is only
// read is locked shared, one that is being replaced exclusively, and a source
// file not at all (the other program here is this test, holding a flock of
// its own). Two runs on one archive, and a failed rename, are driven through
// the binary's pause points.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>

#include <filesystem>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "SafetyFixture.h"
#include "support/ArchiveSamples.h"
#include "support/PausedRun.h"
#include "support/HeldLock.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ locks

using Locks = SafetyTest;

TEST_F(Locks, ReadersShareAnArchiveThatChangersCannotTake) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  const HeldLock reader(P("ARC.ZOQ"), LOCK_SH);
  ASSERT_TRUE(reader.Locked);
  fs::create_directory(P("out"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"l", "ARC"}, {"v", "ARC"}, {"t", "ARC"}, {"x", "../ARC"}, {"e", "../ARC", "-y"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunZoq(args, args[1] == "ARC" ? dir.Path() : P("out"));
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_FALSE(Contains(r.Out, "Error")) << r.Out;
  }
  EXPECT_EQ(ReadFileBytes(P("out") / "a.txt"), "alpha");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0", "b.txt"}, {"d", "ARC", "a.txt"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunZoq(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not open ARC.ZOQ")) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  }
}

// Another program's lock on a source file, shared or not, does not stop the
// add: the source is only read.
TEST_F(Locks, ALockOnASourceFileDoesNotStopTheAdd) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const HeldLock shared(P("b.txt"), LOCK_SH);
  const HeldLock exclusive(P("c.txt"), LOCK_EX);
  ASSERT_TRUE(shared.Locked && exclusive.Locked);
  const RunResult r = RunZoq({"a", "ARC", "-m0", "?.txt"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// Another program's lock on a file that an item replaces, shared or not,
// stops nothing: the new file takes the name by a rename, the old file's
// data is never written, and every later item is extracted too.
TEST_F(Locks, ALockOnAFileThatAnItemReplacesDoesNotStopTheExtract) {
  const struct {
    const char* Label;
    int Operation;
    std::vector<std::string> Switches;
    std::string Input;
    std::string Question;  // printed before the second item's line
  } cases[] = {
      {"exclusive, -y", LOCK_EX, {"-y"}, "", ""},
      {"shared, -y", LOCK_SH, {"-y"}, "", ""},
      {"exclusive, answered yes", LOCK_EX, {}, "y\n", "\nf2.txt is same or newer. Owerwrite  (y/n)?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir work;
    WriteSampleArchive(work.Path() / "ARC.ZOQ", {{"f1.txt", "one"}, {"f2.txt", "two"}, {"f3.txt", "three"}});
    WriteFileBytes(work.Path() / "f2.txt", "the old second file");
    const HeldLock held(work.Path() / "f2.txt", c.Operation);
    ASSERT_TRUE(held.Locked);
    std::vector<std::string> args = {"x", "ARC"};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    const RunResult r = RunZoq(args, work.Path(), c.Input);
    EXPECT_EQ(r.Out, Banner() + "Processing archive: ARC.ZOQ\n" + ItemLine("Extracting f1.txt", 3) + c.Question +
                         ItemLine("Extracting f2.txt", 3) + ItemLine("Extracting f3.txt", 5) + Totals(3, 11, 11));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(work.Path() / "f2.txt"), "two");
    EXPECT_EQ(ReadFileBytes(work.Path() / "f3.txt"), "three");
  }
}

// ------------------------------------------------------------ two runs

using TwoRuns = SafetyTest;

// While the first run puts its archive in place it still holds the old one:
// every other run that would read the old contents is refused.
TEST_F(TwoRuns, ARunDuringTheReplaceIsRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  PausedRun first({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "replace");
  ASSERT_TRUE(first.WaitUntilPaused());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0", "c.txt"}, {"d", "ARC", "a.txt"}, {"l", "ARC"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult second = RunZoq(args, dir.Path());
    EXPECT_EQ(second.ExitCode, 1) << second.Out;
    EXPECT_TRUE(Contains(second.Out, "\nError:\nCan not open ARC.ZOQ")) << second.Out;
  }
  first.Resume();
  const PausedRunResult done = first.Finish();
  EXPECT_EQ(done.ExitCode, 0) << done.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// A second run opened the old archive just before the first one renamed the
// new one over it, and takes the lock just after the first let go: it must
// notice that the name is no longer its file, and read the new archive.
TEST_F(TwoRuns, ARunThatOpenedTheOldArchiveReadsTheNewOne) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  PausedRun first({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "replace");
  ASSERT_TRUE(first.WaitUntilPaused());
  PausedRun second({"a", "ARC", "-m0", "c.txt"}, dir.Path(), "lock");
  ASSERT_TRUE(second.WaitUntilPaused());  // the old archive is open, not locked
  first.Resume();
  const PausedRunResult firstDone = first.Finish();
  EXPECT_EQ(firstDone.ExitCode, 0) << firstDone.Out;
  second.Resume();
  // It opens the name again: the new archive.
  ASSERT_TRUE(second.WaitUntilPaused());
  second.Resume();
  const PausedRunResult secondDone = second.Finish();
  EXPECT_EQ(secondDone.ExitCode, 0) << secondDone.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// Both runs found no archive; the second creates its temporary archive only
// after the first has put its new archive in place. It must not rename its
// own over that one.
TEST_F(TwoRuns, ANewArchiveNeverReplacesOneCreatedMeanwhile) {
  WriteFileBytes(P("b.txt"), "bravo");
  WriteFileBytes(P("c.txt"), "charlie");
  PausedRun first({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "replace");
  ASSERT_TRUE(first.WaitUntilPaused());
  PausedRun second({"a", "ARC", "-m0", "c.txt"}, dir.Path(), "create-temporary");
  ASSERT_TRUE(second.WaitUntilPaused());
  first.Resume();
  EXPECT_EQ(first.Finish().ExitCode, 0);
  second.Resume();
  const PausedRunResult refused = second.Finish();
  EXPECT_EQ(refused.ExitCode, 1) << refused.Out;
  EXPECT_TRUE(Contains(refused.Out, "\nError:\nCan not rename ARC.$$$ to ARC.ZOQ")) << refused.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), std::set<std::string>{"b.txt"});
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// The temporary archive has its lock from the moment its name exists: a
// second run that comes right then finds it held, and leaves it alone.
TEST_F(TwoRuns, TheTemporaryArchiveIsHeldFromTheMomentItHasItsName) {
  WriteFileBytes(P("b.txt"), "bravo");
  WriteFileBytes(P("c.txt"), "charlie");
  PausedRun first({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "temporary-created");
  ASSERT_TRUE(first.WaitUntilPaused());
  const RunResult second = RunZoq({"a", "ARC", "-m0", "c.txt"}, dir.Path());
  EXPECT_EQ(second.ExitCode, 8) << second.Out;
  EXPECT_TRUE(Contains(second.Out, "\nError:\nCan not open ARC.ZOQ")) << second.Out;
  first.Resume();
  const PausedRunResult done = first.Finish();
  EXPECT_EQ(done.ExitCode, 0) << done.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), std::set<std::string>{"b.txt"});
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
}

// Two users create the same new archive in a directory both may write. The
// first run's temporary archive is its own alone (mode 0600): the second
// cannot open it, so it cannot tell whether a run still writes it, and
// leaves it (exit 8) instead of removing it and renaming its own into the
// first one's place.
TEST_F(TwoRuns, AnotherUsersRunNeverTakesTheTemporaryArchiveAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a second user's program";
  WriteFileBytes(P("b.txt"), "bravo");
  WriteFileBytes(P("c.txt"), "charlie");
  fs::permissions(dir.Path(), fs::perms::all);
  for (const char* name : {"b.txt", "c.txt"}) fs::permissions(P(name), fs::perms::owner_all | fs::perms::others_read);
  PausedRunOptions mine;
  mine.Umask = 077;
  PausedRun first({"a", "ARC", "-m0", "b.txt"}, dir.Path(), "replace", mine);
  ASSERT_TRUE(first.WaitUntilPaused());
  const std::string held = ReadFileBytes(P("ARC.$$$"));
  PausedRunOptions theirs;
  theirs.User = &kNobody;
  PausedRun second({"a", "ARC", "-m0", "c.txt"}, dir.Path(), "replace", theirs);
  const bool secondReachedItsReplace = second.WaitUntilPaused();
  EXPECT_FALSE(secondReachedItsReplace);
  EXPECT_EQ(ReadFileBytes(P("ARC.$$$")), held);
  first.Resume();
  const PausedRunResult firstDone = first.Finish();
  if (secondReachedItsReplace) second.Resume();
  const PausedRunResult secondDone = second.Finish();
  EXPECT_EQ(firstDone.ExitCode, 0) << firstDone.Out;
  EXPECT_EQ(NamesIn(P("ARC.ZOQ")), std::set<std::string>{"b.txt"});
  EXPECT_EQ(secondDone.ExitCode, 8) << secondDone.Out;
  EXPECT_TRUE(Contains(secondDone.Out, "\nError:\nCan not open ARC.ZOQ")) << secondDone.Out;
}

// Whatever has the temporary name when the run puts its archive in place
// must be the file it wrote: one put there meanwhile is never renamed into
// the archive's place, and stays as it is.
TEST_F(TwoRuns, AFileSwappedInAtTheTemporaryNameIsNotPutInPlace) {
  const struct {
    const char* Label;
    std::vector<std::string> Args;
    bool OldArchive;
  } cases[] = {
      {"create", {"a", "ARC", "-m0", "b.txt"}, false},
      {"update", {"a", "ARC", "-m0", "b.txt"}, true},
      {"delete", {"d", "ARC", "nothing.txt"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(P("ARC.ZOQ"));
    if (c.OldArchive) {
      ASSERT_NO_FATAL_FAILURE(MakeArchive());
    } else {
      WriteFileBytes(P("b.txt"), "bravo");
    }
    const std::string old = c.OldArchive ? ReadFileBytes(P("ARC.ZOQ")) : "";
    PausedRun run(c.Args, dir.Path(), "replace");
    ASSERT_TRUE(run.WaitUntilPaused());
    fs::rename(P("ARC.$$$"), P("moved.$$$"));
    WriteFileBytes(P("ARC.$$$"), "someone else's");
    run.Resume();
    const PausedRunResult done = run.Finish();
    EXPECT_EQ(done.ExitCode, 1) << done.Out;
    EXPECT_TRUE(Contains(done.Out, "\nError:\nCan not rename ARC.$$$ to ARC.ZOQ")) << done.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.$$$")), "someone else's");
    if (c.OldArchive) {
      EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    } else {
      EXPECT_FALSE(fs::exists(P("ARC.ZOQ")));
    }
    fs::remove(P("ARC.$$$"));
    fs::remove(P("moved.$$$"));
  }
}

// A rename that fails keeps the old archive: there is no second try that
// removes it first.
TEST_F(TwoRuns, AFailedRenameKeepsTheOldArchive) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0", "b.txt"}, {"d", "ARC", "nothing.txt"}}) {
    SCOPED_TRACE(args[0]);
    // The leak checker of a sanitizer build cannot run under ptrace.
    const char* asan = getenv("ASAN_OPTIONS");
    std::vector<std::string> traced = {"-f",
                                       "-o",
                                       "/dev/null",
                                       "-e",
                                       "trace=rename,renameat,renameat2",
                                       "-e",
                                       "inject=rename,renameat,renameat2:error=EACCES",
                                       "-E",
                                       "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0",
                                       Zoq32Binary()};
    traced.insert(traced.end(), args.begin(), args.end());
    const RunResult r = RunProgram("/usr/bin/strace", traced, dir.Path());
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nCan not rename ARC.$$$ to ARC.ZOQ")) << r.Out;
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  }
}

// ------------------------------------- no no-replace rename, no hard links

// Some file systems (FUSE mounts) have neither the no-replace rename nor hard
// links: under strace both calls fail as they do there.
std::vector<std::string> WithoutNoReplaceRenameOrLinks() {
  const char* asan = getenv("ASAN_OPTIONS");
  return {"/usr/bin/strace",
          "-f",
          "-o",
          "/dev/null",
          "-e",
          "trace=renameat2,link,linkat",
          "-e",
          "inject=renameat2:error=EINVAL",
          "-e",
          "inject=link,linkat:error=EPERM",
          "-E",
          "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"};
}

std::set<std::string> EntriesOf(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

using BareFileSystem = SafetyTest;

// A new archive is still made (and a damaged item's bytes still kept where
// no file had the name), with nothing left beside them.
TEST_F(BareFileSystem, NewNamesAreStillGiven) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  std::vector<std::string> create = WithoutNoReplaceRenameOrLinks();
  create.push_back(Zoq32Binary());
  for (const char* a : {"a", "NEW", "-m0", "b.txt"}) create.push_back(a);
  const RunResult made = RunProgram(create.front(), {create.begin() + 1, create.end()}, dir.Path());
  EXPECT_EQ(made.ExitCode, 0) << made.Out << made.Err;
  EXPECT_EQ(NamesIn(P("NEW.ZOQ")), std::set<std::string>{"b.txt"});
  EXPECT_EQ(EntriesOf(dir.Path()), (std::set<std::string>{"ARC.ZOQ", "NEW.ZOQ", "a.txt", "b.txt", "c.txt"}));

  std::string damaged = ReadFileBytes(P("ARC.ZOQ"));
  damaged.back() ^= 0x20;  // the last byte of a.txt's stored data
  WriteFileBytes(P("DAMAGED.ZOQ"), damaged);
  fs::create_directory(P("out"));
  std::vector<std::string> extract = WithoutNoReplaceRenameOrLinks();
  extract.push_back(Zoq32Binary());
  for (const char* a : {"x", "../DAMAGED"}) extract.push_back(a);
  const RunResult kept = RunProgram(extract.front(), {extract.begin() + 1, extract.end()}, P("out"));
  EXPECT_EQ(kept.ExitCode, 4) << kept.Out << kept.Err;
  EXPECT_EQ(EntriesOf(P("out")), std::set<std::string>{"a.txt"});
  EXPECT_EQ(ReadFileBytes(P("out") / "a.txt"), "alphA");
}

// There a plain rename comes right after a last look at the name: an
// archive made meanwhile is still never replaced.
TEST_F(BareFileSystem, AnArchiveMadeMeanwhileIsStillNotReplaced) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  PausedRunOptions bare;
  bare.Wrapper = WithoutNoReplaceRenameOrLinks();
  PausedRun run({"a", "NEW", "-m0", "b.txt"}, dir.Path(), "replace", bare);
  ASSERT_TRUE(run.WaitUntilPaused());
  fs::copy_file(P("ARC.ZOQ"), P("NEW.ZOQ"));
  run.Resume();
  const PausedRunResult done = run.Finish();
  EXPECT_EQ(done.ExitCode, 1) << done.Out;
  EXPECT_TRUE(Contains(done.Out, "\nError:\nCan not rename NEW.$$$ to NEW.ZOQ")) << done.Out;
  EXPECT_EQ(ReadFileBytes(P("NEW.ZOQ")), ReadFileBytes(P("ARC.ZOQ")));
  EXPECT_FALSE(fs::exists(P("NEW.$$$")));
}

}  // namespace
