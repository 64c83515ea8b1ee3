// The tests of real mounts need FUSE: /dev/fuse, which this process can
// open, fusermount3, and a kernel that lets this process mount (a container
// may have the device but not the right to mount). Where any is missing
// they are skipped as a whole, with one line that says why (exit code 77,
// which CTest shows as a skip). The right to mount is probed with one mount
// of a one-item archive: only a mount that FUSE refused (zoqmount's exit
// code 3) skips; any other failure of that mount fails the run.
//
// The server of a mount runs in the background with its standard error on
// /dev/null: in the instrumented builds the sanitizers write their reports
// to files instead, and any report fails the run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "mounted/MountSupport.h"
#include "support/ArchiveBytes.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// "" when a probe mount was made and unmounted; else why FUSE refused it,
// or "failed: ..." when the mount failed for another reason.
std::string ProbeMount() {
  TempDir dir;
  const std::string text = "probe\n";
  WriteFileBytes(
      dir.Path() / "probe.ZOQ",
      BuildArchive({Item{"probe.txt", 0, 0, Bytes(text.begin(), text.end()), Bytes(text.begin(), text.end())}}));
  std::filesystem::create_directory(dir.Path() / "point");
  RealMount mount(dir.Path() / "probe.ZOQ", dir.Path() / "point");
  if (mount.Mounted()) return mount.Unmount() ? "" : "failed: the probe mount did not unmount";
  const std::string& said = mount.Run().Err;
  // zoqmount's exit code 3 says that FUSE could not make the mount (the
  // archive was read and the command line taken before).
  if (mount.Run().ExitCode == 3) return said.empty() ? "the mount was refused" : said.substr(0, said.find('\n'));
  return "failed: exit code " + std::to_string(mount.Run().ExitCode) + ": " + said;
}

}  // namespace

int main(int argc, char** argv) {
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    std::printf("mount tests skipped: /dev/fuse cannot be opened (%s)\n", std::strerror(errno));
    return 77;
  }
  close(fuse);
  if (!OnPath("fusermount3")) {
    std::printf("mount tests skipped: no fusermount3 (Debian package fuse3)\n");
    return 77;
  }
  if (const std::string refused = ProbeMount(); !refused.empty()) {
    if (refused.rfind("failed: ", 0) == 0) {
      std::printf("the probe mount %s\n", refused.c_str());
      return 1;
    }
    std::printf("mount tests skipped: this process may not mount (%s)\n", refused.c_str());
    return 77;
  }
  char pattern[] = "/tmp/zoqmount-reports-XXXXXX";
  const std::filesystem::path reports = mkdtemp(pattern);
  for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* old = std::getenv(variable);
    std::string value = old != nullptr ? std::string(old) + ":" : std::string();
    value += "log_path=" + (reports / "report").string();
    setenv(variable, value.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  int code = RUN_ALL_TESTS();
  for (const auto& report : std::filesystem::directory_iterator(reports)) {
    std::cout << "sanitizer report " << report.path().filename().string() << ":\n"
              << std::ifstream(report.path()).rdbuf() << "\n";
    code = 1;
  }
  std::filesystem::remove_all(reports);
  return code;
}
