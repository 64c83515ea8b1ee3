// Runs the test build of zoq32 held at one of its named pause points
// (ZOQ32_TEST_PAUSE_AT, platform/TestPause.h), so that a test acts exactly
// while the run waits there: starts a second run, plants a link, sends a
// signal. The markers live in a directory of their own, outside the run's
// working directory, so no scan ever sees them. POSIX only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunBinary.h"
#include "support/TempDir.h"

struct PausedRunResult {
  std::string Out;    // standard output, byte for byte
  int ExitCode = -1;  // -1 when ended by a signal
  int Signal = 0;     // the signal that ended the run, 0 when it exited
};

// How a paused run is started beyond its arguments.
struct PausedRunOptions {
  const OtherUser* User = nullptr;   // run as this user (the tests run as root)
  std::vector<std::string> Wrapper;  // a program the binary runs under ("strace", ...)
  int Umask = -1;                    // the run's umask; -1 keeps the tests' own
};

class PausedRun {
 public:
  // Starts `args` in `workDir`, to be held at `point`; standard input is
  // empty. The run ends (killed) with the object if Finish was not called.
  PausedRun(const std::vector<std::string>& args, const std::filesystem::path& workDir, const std::string& point,
            const PausedRunOptions& options = {});
  ~PausedRun();
  PausedRun(const PausedRun&) = delete;
  PausedRun& operator=(const PausedRun&) = delete;

  // Waits until the run stands at the point (true), or has ended without
  // reaching it (false); at most 30 s.
  bool WaitUntilPaused();
  // Lets the run go on from the point and waits until it has left it.
  void Resume();
  // Sends `signal` to the run.
  void Send(int signal);
  // Waits for the end of the run.
  PausedRunResult Finish();
  // The run has ended (reaped by WaitUntilPaused or Finish).
  bool Ended() const { return Done; }
  // The run's process.
  pid_t ProcessId() const { return Pid; }

 private:
  std::filesystem::path Marker(const char* suffix) const;

  TempDir Markers;
  std::string Point;
  pid_t Pid = -1;
  bool Done = false;
  int Status = 0;
};
