// A flock held by the test process on a file for the object's lifetime, as
// another program on the machine would hold one (POSIX).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

class HeldLock {
 public:
  // `operation`: LOCK_SH or LOCK_EX; never waits (Locked says whether it took).
  HeldLock(const std::filesystem::path& file, int operation) : Fd(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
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
