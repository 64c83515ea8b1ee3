// Runs that meet on one archive. Who keeps whom out: an archive that is only
// read is locked shared, one that is being replaced exclusively, and a source
// file not at all (the other program here is this test, holding a flock of
// its own). Two runs on one archive, and a failed rename, are driven through
// the binary's pause points.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "SafetyFixture.h"
#include "support/ArchiveSamples.h"
#include "support/PausedRun.h"

namespace fs = std::filesystem;

namespace {

// A flock held by this process for the object's lifetime.
class HeldLock {
 public:
  HeldLock(const fs::path& file, int operation) : Fd(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    Locked = Fd >= 0 && flock(Fd, operation | LOCK_NB) == 0;
  }
  ~HeldLock() {
    if (Fd >= 0) close(Fd);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Locked = false;

 private:
  int Fd;
};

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

}  // namespace
