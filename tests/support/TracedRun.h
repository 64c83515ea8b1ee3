// Runs the binary under ptrace so that a fault test can act at an exact point
// of its run: before the N-th change it makes to the file system (SIGKILL
// there, or run another program while it waits), or when it opens a given
// file. Optionally with a file size limit (RLIMIT_FSIZE, SIGXFSZ ignored, so
// a write past it fails with EFBIG as on a full disk). Linux only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct TracedRunOptions {
  // Called before each change the program is about to make (a write to a
  // file other than stdout/stderr, a file created or truncated, a rename, a
  // link, a removal, a directory made, fsync), numbered from 1. Returning true kills
  // the program there with SIGKILL, so the change never happens.
  std::function<bool(int change)> BeforeChange;
  // Called before the program opens `path` (as the program spells it).
  std::function<void(const std::string& path)> BeforeOpen;
  // Largest file size the program may write, in bytes; 0 for no limit.
  unsigned long long FileSizeLimit = 0;
  std::string Input;  // standard input
};

struct TracedRunResult {
  std::string Out;
  int ExitCode = -1;    // -1 when killed
  bool Killed = false;  // ended by SIGKILL from BeforeChange
  int Changes = 0;      // changes made (or, when killed, begun)
  // Each change in its order: "write", "open" (creating or truncating),
  // "sync" (fsync, fdatasync), "rename <new name>", "link <new name>",
  // "remove", "mkdir", "truncate".
  std::vector<std::string> ChangeCalls;
};

TracedRunResult RunTraced(const std::string& binary, const std::vector<std::string>& args,
                          const std::filesystem::path& workDir, const TracedRunOptions& options);

// The same for `call` run in a child process forked from this one (a test of
// the library traces the library's own calls); its result is the exit code.
// Standard output is not captured and `options.Input` is not used.
TracedRunResult RunTracedCall(const std::function<int()>& call, const TracedRunOptions& options);
