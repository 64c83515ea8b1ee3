// The File class over POSIX descriptors. The handle field holds the
// descriptor plus one, so that 0 stays "no file" and -1 "a failed open".
//
// Exclusive opens use an advisory flock(LOCK_EX | LOCK_NB) taken on every
// open: a second open of a file that another File (of this or another run)
// holds fails at once instead of waiting. Only regular files are opened;
// directories, pipes and devices are refused, so that no open can block.

#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/Exceptions.h"
#include "platform/posix/PosixSupport.h"

namespace {

// Opens `name` with `flags`, then makes sure it is a regular file and takes
// the exclusive lock. -1 on any failure, with nothing left open.
int OpenExclusive(std::string_view name, int flags) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  if (!path || path->empty()) return -1;
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; the
  // file-type check below then refuses it.
  int fd;
  do {
    fd = ::open(path->c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    const int fl = ::fcntl(fd, F_GETFL);
    ok = fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
  }
  if (ok) {
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    ok = rc == 0;
  }
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool File::OpenRead(std::string_view name) {
  Close();
  const int fd = OpenExclusive(name, O_RDONLY);
  Handle = fd < 0 ? kFailedHandle : std::intptr_t{fd} + 1;
  return fd >= 0;
}

bool File::OpenWrite(std::string_view name, WriteMode mode) {
  Close();
  int fd = OpenExclusive(name, O_WRONLY | O_CREAT);
  // Truncate only once the lock is held, so a file in use elsewhere is
  // never cut.
  if (fd >= 0 && mode == WriteMode::Truncate && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    Handle = kFailedHandle;
    throw TTMyExceptionMessage("Can not open " + std::string(name));
  }
  Handle = std::intptr_t{fd} + 1;
  return true;
}

bool File::Close() {
  if (Handle == kNoHandle) return true;
  if (Handle == kFailedHandle) {
    Handle = kNoHandle;
    return true;
  }
  const int fd = static_cast<int>(Handle - 1);
  // The descriptor is released even when close reports an error (Linux), so
  // the File becomes empty either way; a retry could close a descriptor that
  // has been handed out again. The error (lost written data) is still
  // reported.
  Handle = kNoHandle;
  return ::close(fd) == 0;
}

std::uint32_t File::SeekToEnd() {
  if (Handle == kNoHandle) return 0;
  if (!IsOpen()) return 0xFFFFFFFFu;
  const off_t end = ::lseek(static_cast<int>(Handle - 1), 0, SEEK_END);
  if (end < 0 || end >= off_t{0xFFFFFFFF}) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(end);
}

bool File::Seek(std::uint32_t position) {
  if (!IsOpen()) return false;
  return ::lseek(static_cast<int>(Handle - 1), static_cast<off_t>(position), SEEK_SET) ==
         static_cast<off_t>(position);
}

bool File::Read(std::span<std::uint8_t> buffer) {
  if (!IsOpen()) return false;
  const int fd = static_cast<int>(Handle - 1);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // error, or the file ended early
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Write(std::span<const std::uint8_t> buffer) {
  if (!IsOpen()) return false;
  const int fd = static_cast<int>(Handle - 1);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return false;
  return ::fsync(static_cast<int>(Handle - 1)) == 0;
}

// No flush first: this File buffers nothing of its own, and the kernel's
// view of the file already holds every byte written, so cutting it needs no
// trip to the disk (the writer cuts back after every rejected method).
bool File::TruncateAt(std::uint32_t position) {
  if (!IsOpen()) return false;
  const int fd = static_cast<int>(Handle - 1);
  Seek(position);
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(position));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// The system keeps no creation time that could be set, so that one is
// skipped. Written bytes already carry their modification time, so no flush
// is needed before the times are set.
bool File::SetTimes(const FileTime& /*creation*/, const FileTime& lastAccess,
                    const FileTime& lastWrite) {
  if (!IsOpen()) return false;
  timespec times[2];
  const FileTime* given[2] = {&lastAccess, &lastWrite};
  for (int i = 0; i < 2; ++i) {
    FileTime utc;
    if (IsZeroFileTime(*given[i])) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
    } else if (LocalToUtcFileTime(*given[i], utc)) {
      times[i] = posix::TimespecFromFileTime(utc);
    } else {
      return false;
    }
  }
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return true;
  return ::futimens(static_cast<int>(Handle - 1), times) == 0;
}

bool File::GetLength(std::uint64_t& length) const {
  if (!IsOpen()) return false;
  struct stat st {};
  if (::fstat(static_cast<int>(Handle - 1), &st) != 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool File::GetIdentity(FileId& id) const {
  if (!IsOpen()) return false;
  struct stat st {};
  if (::fstat(static_cast<int>(Handle - 1), &st) != 0) return false;
  id.Device = static_cast<std::uint64_t>(st.st_dev);
  id.Inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}
