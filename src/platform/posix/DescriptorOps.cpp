/*
 * Writes data and sets times through a descriptor that is already open, and works out a file's
 * mode. The two descriptor functions return false on failure and leave closing to the caller. The
 * mode is only computed here, not applied.
 */
#include "platform/posix/DescriptorOps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/File.h"
#include "platform/posix/PosixSupport.h"

namespace posix {

bool WriteAll(int fd, std::span<const std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    // Interrupted before any byte went out, so the same range is tried again; a short write
    // advances `done` instead.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SetDescriptorTimes(int fd, const FileTime& lastAccess, const FileTime& lastWrite) {
  timespec times[2];
  const FileTime* given[2] = {&lastAccess, &lastWrite};
  for (int i = 0; i < 2; ++i) {
    FileTime utc;
    if (IsZeroFileTime(*given[i])) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
    } else if (LocalToUtcFileTime(*given[i], utc)) {
      times[i] = TimespecFromFileTime(utc);
    } else {
      return false;
    }
  }
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return true;
  return ::futimens(fd, times) == 0;
}

mode_t ModeWithAttributes(mode_t mode, std::uint32_t attributes) {
  // Drops the file-type bits: 0100644 becomes 0644, then 0444 if read-only.
  mode &= 07777;
  if ((attributes & kAttributeReadOnly) != 0) return mode & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  return mode | S_IWUSR;
}

}  // namespace posix
