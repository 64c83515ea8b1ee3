// The File class over POSIX descriptors. The handle field holds the
// descriptor plus one, so that 0 stays "no file" and -1 "a failed open".
//
// Locks are advisory flocks taken without waiting (LOCK_NB): an open that
// meets a conflicting lock of another File (of this or another run) fails at
// once. Archives that are only read share the lock; the run that replaces an
// archive and a file being written hold it alone; sources take none. Only
// regular files are opened; directories, pipes and devices are refused, so
// that no open can block.

#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/Exceptions.h"
#include "platform/TestPause.h"
#include "platform/InterruptCleanup.h"
#include "platform/posix/DescriptorOps.h"
#include "platform/posix/NewFileNames.h"
#include "platform/posix/PosixSupport.h"

namespace {

// A run that replaces a file renames the new one over it while it holds the
// old one's lock, and lets go of it only then; an open that raced with that
// finds the old file under its lock and tries the name again, a few times.
constexpr int kLockedOpenAttempts = 4;

int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool LockNoWait(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the open descriptor `fd` is the file `named` describes.
// emscripten's in-memory file system answers fstat by the name a file was
// opened under, which a rename leaves stale; that file system belongs to the
// one thread of one web page, so no other run can put another file at a
// name there, and the file held is the one named.
bool HoldsFile(int fd, const struct stat& named) {
#ifdef __EMSCRIPTEN__
  (void)fd;
  (void)named;
  return true;
#else
  struct stat held {};
  return ::fstat(fd, &held) == 0 && SameFile(named, held);
#endif
}

// Makes a descriptor of a regular file blocking again; false for anything
// that is not a regular file.
bool IsRegularFile(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
}

// Opens `name` with `flags`, makes sure it is a regular file and takes
// `operation` (0 for no lock). -1 on any failure, with nothing left open.
int OpenLocked(const std::string& path, int flags, int operation) {
  for (int attempt = 0; attempt < kLockedOpenAttempts; ++attempt) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; the
    // file-type check then refuses it.
    int fd = OpenNoInterrupt(path.c_str(), flags, 0666);
    struct stat st {};
    if (fd < 0 || !IsRegularFile(fd, st)) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    if (operation == 0) return fd;
    ZOQ_TEST_PAUSE("lock");
    if (!LockNoWait(fd, operation)) {
      ::close(fd);
      return -1;
    }
    // The lock holds the file that was opened; the name must still be it.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && SameFile(named, st)) return fd;
    ::close(fd);
  }
  return -1;
}

}  // namespace

bool File::OpenRead(std::string_view name, Lock lock) {
  Close();
  int fd = -1;
  if (const std::optional<std::string> path = posix::ToSystemName(name); path && !path->empty()) {
    const int operation = lock == Lock::None ? 0 : lock == Lock::Shared ? LOCK_SH : LOCK_EX;
    // Reading a file leaves its access time as it was where the process may
    // ask for that (its owner, or with the capability); else it reads plainly.
    fd = OpenLocked(*path, O_RDONLY | O_NOATIME, operation);
    if (fd < 0 && errno == EPERM) fd = OpenLocked(*path, O_RDONLY, operation);
  }
  Handle = fd < 0 ? kFailedHandle : std::intptr_t{fd} + 1;
  return fd >= 0;
}

bool File::OpenWrite(std::string_view name, WriteMode mode) {
  Close();
  const std::optional<std::string> path = posix::ToSystemName(name);
  int fd = path && !path->empty() ? OpenLocked(*path, O_WRONLY | O_CREAT, LOCK_EX) : -1;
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

namespace {

// Tries at an unguessable name that another file has taken meanwhile.
constexpr int kCreateAttempts = 16;

// Gives the open file `fd`, made with O_TMPFILE, the name `leaf` in `dir`:
// through its /proc link (any user), or else straight from the descriptor
// (which needs a capability). Refuses an existing name (EEXIST).
bool LinkAnonymousFile(int fd, int dir, const char* leaf) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), dir, leaf, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", dir, leaf, AT_EMPTY_PATH) == 0;
}

// The file is made, locked, and only then given its name without replacing
// anything there: no other run can ever see the name without the lock (and
// take the file for a stale one). Where the file system can, it is made
// without any name (O_TMPFILE), so a killed run leaves nothing; else under
// an unguessable name beside `path`, which an interrupt removes. -1 when the
// name exists (errno EEXIST) or nothing can be made.
int CreateLockedFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0               ? std::string("/")
                                                           : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return -1;
  const int dir = OpenNoInterrupt(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return -1;
  int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (LockNoWait(fd, LOCK_EX) && LinkAnonymousFile(fd, dir, leaf.c_str())) {
      ::close(dir);
      return fd;
    }
    const int error = errno;
    ::close(fd);
    fd = -1;
    if (error == EEXIST) {
      ::close(dir);
      errno = EEXIST;
      return -1;
    }
  }
  for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
    const std::string hidden = posix::UnguessableName();
    do {
      fd = ::openat(dir, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    SetInterruptCleanup(dir, hidden);
    struct stat st {};
    const bool named = IsRegularFile(fd, st) && LockNoWait(fd, LOCK_EX) &&
                       posix::MoveNoReplace(dir, hidden.c_str(), dir, leaf.c_str());
    const int error = errno;
    if (!named) {
      ::unlinkat(dir, hidden.c_str(), 0);
      ::close(fd);
      fd = -1;
    }
    ClearInterruptCleanup();
    errno = error;
    break;
  }
  ::close(dir);
  return fd;
}

// The nine permission bits: set-id and sticky bits have no business on an
// archive. Owner and group first (a change of owner may clear mode bits),
// each only where the process may give them: a user who is not the owner
// keeps the new file as their own.
bool TakePermissions(int fd, const struct stat& from) {
  struct stat now {};
  bool ok = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode);
  if (ok && (now.st_uid != from.st_uid || now.st_gid != from.st_gid) && ::fchown(fd, from.st_uid, from.st_gid) != 0) {
    ok = errno == EPERM &&
         (now.st_gid == from.st_gid || ::fchown(fd, static_cast<uid_t>(-1), from.st_gid) == 0 || errno == EPERM);
  }
  return ok && ::fchmod(fd, from.st_mode & 0777) == 0;
}

}  // namespace

bool File::CreateNew(std::string_view name) {
  Close();
  const std::optional<std::string> path = posix::ToSystemName(name);
  const int fd = path && !path->empty() ? CreateLockedFile(*path) : -1;
  Handle = fd < 0 ? kFailedHandle : std::intptr_t{fd} + 1;
  return fd >= 0;
}

bool File::IsNamed(std::string_view name) const {
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat named {};
  return IsOpen() && path && ::lstat(path->c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         HoldsFile(static_cast<int>(Handle - 1), named);
}

bool File::TakePermissionsOf(const File& source) {
  struct stat st {};
  return IsOpen() && source.IsOpen() && ::fstat(static_cast<int>(source.Handle - 1), &st) == 0 &&
         TakePermissions(static_cast<int>(Handle - 1), st);
}

bool File::TakePermissionsOf(std::string_view sourceName) {
  const std::optional<std::string> source = posix::ToSystemName(sourceName);
  struct stat st {};
  return IsOpen() && source && ::stat(source->c_str(), &st) == 0 && TakePermissions(static_cast<int>(Handle - 1), st);
}

bool File::RemoveName(std::string_view name) {
  bool removed = false;
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat named {};
  if (IsOpen() && path && ::lstat(path->c_str(), &named) == 0 && HoldsFile(static_cast<int>(Handle - 1), named)) {
    removed = ::unlink(path->c_str()) == 0;
  }
  Close();
  return removed;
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

bool File::Seek(std::uint32_t position) {
  if (!IsOpen()) return false;
  return ::lseek(static_cast<int>(Handle - 1), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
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

bool File::ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) const {
  if (!IsOpen()) return false;
  const int fd = static_cast<int>(Handle - 1);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Write(std::span<const std::uint8_t> buffer) {
  return IsOpen() && posix::WriteAll(static_cast<int>(Handle - 1), buffer);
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
bool File::SetTimes(const FileTime& /*creation*/, const FileTime& lastAccess, const FileTime& lastWrite) {
  return IsOpen() && posix::SetDescriptorTimes(static_cast<int>(Handle - 1), lastAccess, lastWrite);
}

bool File::GetIdentity(FileId& id) const {
  struct stat st {};
  if (!IsOpen() || ::fstat(static_cast<int>(Handle - 1), &st) != 0) return false;
  id.Device = static_cast<std::uint64_t>(st.st_dev);
  id.Inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool File::GetLength(std::uint64_t& length) const {
  if (!IsOpen()) return false;
  struct stat st {};
  if (::fstat(static_cast<int>(Handle - 1), &st) != 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}
