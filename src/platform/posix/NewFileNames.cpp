#include "platform/posix/NewFileNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace posix {

// Should the kernel give no random bytes (a very old one), the clock and the
// process still make a name that O_EXCL keeps from colliding.
std::string UnguessableName() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::uint8_t bytes[10] = {};
  // getentropy: glibc and emscripten both have it (the latter lacks getrandom).
  if (::getentropy(bytes, sizeof bytes) != 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                              (static_cast<std::uint64_t>(::getpid()) << 48);
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] ^= static_cast<std::uint8_t>(mix >> (i % 8 * 8));
  }
  std::string name = ".zoq32:";
  for (int group = 0; group < 2; ++group) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = bits << 8 | bytes[group * 5 + i];
    for (int j = 0; j < 8; ++j, bits >>= 5) name += kDigits[bits & 31];
  }
  return name;
}

namespace {

// The errors by which a file system says it has no such operation at all.
bool Unsupported(int error) {
#ifdef __EMSCRIPTEN__
  // The web page's in-memory file system has no hard links: linkat says
  // EMLINK there.
  if (error == EMLINK) return true;
#endif
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

bool MoveNoReplace(int fromDir, const char* from, int toDir, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
  // EPERM is a refusal here (a sticky directory), not a missing operation.
  if (errno == EPERM || !Unsupported(errno)) return false;
#endif
  if (::linkat(fromDir, from, toDir, to, 0) == 0) {
    ::unlinkat(fromDir, from, 0);
    return true;
  }
  if (!Unsupported(errno)) return false;
  struct stat st {};
  if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::renameat(fromDir, from, toDir, to) == 0;
}

}  // namespace posix
