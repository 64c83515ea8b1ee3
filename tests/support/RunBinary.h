// Runs the real zoq32 binary in a directory with given standard input and
// captures its standard output and exit code, for the console tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct RunResult {
  std::string Out;  // standard output, byte for byte
  std::string Err;
  int ExitCode = -1;   // -1 when the process did not exit normally
  long PeakRssKb = 0;  // the process's peak resident memory
};

// Runs `binary` with `args` (argv[1..]) in `workDir`; `input` is fed on
// standard input, which is then closed.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir, std::string_view input = {});

// A user other than the one running the tests, for runs that the system's
// permission checks must see as somebody else's (the tests run as root
// here). 65534 is "nobody" on Debian.
struct OtherUser {
  uid_t Uid = 65534;
  gid_t Gid = 65534;
};
inline constexpr OtherUser kNobody{};
// Takes on `user`'s identity (supplementary groups dropped); false when the
// process may not (it is not root).
bool BecomeUser(const OtherUser& user);
// RunProgram as `user` (nullptr: as the tests run).
RunResult RunProgramAs(const OtherUser* user, const std::string& binary, const std::vector<std::string>& args,
                       const std::filesystem::path& workDir, std::string_view input = {});

// The binary under test (ZOQ32_BINARY, or $ZOQ32_BINARY when set).
const std::string& Zoq32Binary();
// Its test build, the one with the pause points (ZOQ32_TESTHOOKS_BINARY, or
// $ZOQ32_TESTHOOKS_BINARY when set).
const std::string& Zoq32TestHooksBinary();

inline RunResult RunZoq(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                        std::string_view input = {}) {
  return RunProgram(Zoq32Binary(), args, workDir, input);
}
