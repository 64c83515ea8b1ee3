// A run that does not put its temporary archive in place removes it: after
// an error of any kind, and when SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE
// ends it.
// The old archive is untouched either way.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SafetyFixture.h"
#include "support/PausedRun.h"
#include "support/TracedRun.h"

namespace fs = std::filesystem;

namespace {

using Leftovers = SafetyTest;

struct SignalCase {
  const char* Label;
  int Signal;
};

constexpr SignalCase kSignals[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}, {"SIGPIPE", SIGPIPE}};

// The run waits at "replace": its temporary archive is complete, the old
// archive still in place.
TEST_F(Leftovers, ASignalRemovesTheTemporaryArchiveAndEndsTheRunWithIt) {
  const struct {
    const char* Label;
    std::vector<std::string> Args;
    bool OldArchive;
  } commands[] = {
      {"create", {"a", "NEW", "-m0", "b.txt"}, false},
      {"update", {"a", "ARC", "-m0", "b.txt"}, true},
      {"delete", {"d", "ARC", "nothing.txt"}, true},
  };
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  for (const auto& command : commands) {
    for (const SignalCase& s : kSignals) {
      SCOPED_TRACE(std::string(command.Label) + " " + s.Label);
      PausedRun run(command.Args, dir.Path(), "replace");
      ASSERT_TRUE(run.WaitUntilPaused());
      const std::string temporary = command.OldArchive ? "ARC.$$$" : "NEW.$$$";
      ASSERT_TRUE(fs::exists(P(temporary)));
      run.Send(s.Signal);
      const PausedRunResult done = run.Finish();
      EXPECT_EQ(done.Signal, s.Signal) << done.Out;
      EXPECT_FALSE(fs::exists(P(temporary)));
      EXPECT_FALSE(fs::exists(P("NEW.ZOQ")));
      EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
    }
  }
}

TEST_F(Leftovers, AFailedCommandRemovesTheTemporaryArchive) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  WriteFileBytes(P("big.bin"), std::string(20000, 'x'));
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  // The disk fills up while the new item is written.
  TracedRunOptions full;
  full.FileSizeLimit = 6000;
  const TracedRunResult diskFull = RunTraced(Zoq32Binary(), {"a", "ARC", "-m0"}, dir.Path(), full);
  EXPECT_EQ(diskFull.ExitCode, 1) << diskFull.Out;
  EXPECT_TRUE(Contains(diskFull.Out, "\nError:\nCan not write ARC.ZOQ")) << diskFull.Out;
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);

  // A damaged old archive ends an update and a delete part-way.
  fs::remove(P("big.bin"));
  std::string damaged = old + old.substr(8);
  damaged[old.size() + 56] ^= 0x55;  // the second copy's name: its header CRC no longer matches
  WriteFileBytes(P("ARC.ZOQ"), damaged);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "-m0", "b.txt"}, {"d", "ARC", "nothing.txt"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunZoq(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 4) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nError:\nBad archive file header")) << r.Out;
    EXPECT_FALSE(fs::exists(P("ARC.$$$")));
    EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), damaged);
  }
}

// A refused file of 4 GB leaves no temporary archive of that size behind.
TEST_F(Leftovers, ARefusedHugeFileLeavesNoTemporaryArchive) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive());
  const std::string old = ReadFileBytes(P("ARC.ZOQ"));
  {
    // Sparse: no disk space is used.
    WriteFileBytes(P("huge.bin"), "");
    fs::resize_file(P("huge.bin"), std::uintmax_t{1} << 32);
  }
  const RunResult r = RunZoq({"a", "ARC", "-m0", "huge.bin"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 1) << r.Out;
  EXPECT_FALSE(fs::exists(P("ARC.$$$")));
  EXPECT_EQ(ReadFileBytes(P("ARC.ZOQ")), old);
}

}  // namespace
