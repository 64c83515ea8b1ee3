// The tests of real mounts need FUSE: /dev/fuse, which this process can
// open, and fusermount3. Where either is missing they are skipped as a
// whole, with one line that says why (exit code 77, which CTest shows as a
// skip).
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
