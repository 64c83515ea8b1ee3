// Real mounts for the tests: zoqmount run as a user runs it, the process it
// leaves in the background found and watched until it ends, and files of
// the mount read with the system calls a program would use.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/RunBinary.h"

// The zoqmount under test (ZOQMOUNT_BINARY, or $ZOQMOUNT_BINARY when set).
const std::string& ZoqmountBinary();

// Whether `dir` is a mount point now (/proc/self/mountinfo).
bool IsMountPoint(const std::filesystem::path& dir);

// `zoqmount <args...> <archive> <mountpoint>` run in `workDir` to its end;
// when it mounted, the process serving the mount is found, and unmounting
// (here or in the destructor) waits until that process has ended.
class RealMount {
 public:
  RealMount(const std::filesystem::path& archive, const std::filesystem::path& mountpoint,
            const std::vector<std::string>& args = {}, std::string_view input = {});
  ~RealMount();
  RealMount(const RealMount&) = delete;
  RealMount& operator=(const RealMount&) = delete;

  const RunResult& Run() const { return Mounting; }
  bool Mounted() const { return Mounting.ExitCode == 0 && IsMountPoint(Point); }
  pid_t Server() const { return Pid; }
  // `fusermount3 -u`: true when it succeeded and the server then ended.
  bool Unmount();
  // Waits until the server has ended (pidfd), at most `seconds`.
  bool AwaitServerEnd(int seconds = 30);

 private:
  std::filesystem::path Point;
  RunResult Mounting;
  pid_t Pid = -1;
  int Pidfd = -1;
};

// The process whose command line runs `binary` and ends with `lastArg`, or -1.
pid_t FindProcess(const std::string& binary, const std::string& lastArg);
// The command line of a process, its words joined by spaces.
std::string CommandLineOf(pid_t pid);

// The whole file at `path` read with open and read: its bytes, or
// "errno N" of the call that failed.
std::string ReadPath(const std::filesystem::path& path);
// `size` bytes at `offset` with pread, or "errno N".
std::string ReadPathAt(const std::filesystem::path& path, off_t offset, std::size_t size);
std::string ErrnoText(int error);
// The names in a directory, sorted ("." and ".." left out).
std::vector<std::string> ListNames(const std::filesystem::path& dir);
