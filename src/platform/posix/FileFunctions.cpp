// The free file functions over POSIX calls. Names arrive with '\'
// separators and are turned into system paths here.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/posix/DescriptorOps.h"
#include "platform/posix/PosixSupport.h"

namespace {

// A plain shell-style glob of one name component: '*' any run of bytes, '?'
// exactly one byte, everything else itself, case-sensitively (names on this
// file system are case-sensitive). Iterative with one back-track point, so
// no pattern can make it slow.
bool MatchGlob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// Write permission on the file itself does not guard its removal here (the
// directory's does), so a read-only file is removed without touching its
// mode; a failed removal leaves the file exactly as it was.
//
// unlink ignores locks, so a file that a File holds (in this run or
// another) is refused here, as an open file refuses deletion where opens are
// exclusive: otherwise a second run could take away the temporary archive a
// first one is still writing and later renames into place. The lock is held
// across the unlink. A file that cannot be opened (no permission, a symbolic
// link, a directory) is not one a File holds and is unlinked as it stands.
bool RemoveFile(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  if (!path) return false;
  int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(path->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      int rc;
      do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        ::close(fd);
        return false;  // in use
      }
    }
  }
  const bool removed = ::unlink(path->c_str()) == 0;
  if (fd >= 0) ::close(fd);
  return removed;
}

namespace {

// The directory holding `path` is synced so that a new name survives a crash
// right after it was given.
void SyncParentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0               ? std::string("/")
                                                           : path.substr(0, slash);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: some file systems refuse to sync a directory
    ::close(fd);
  }
}

}  // namespace

// rename(2) swaps the names in one step; the directory is then synced so that
// the new name survives a crash right after the swap.
bool RenameFile(std::string_view from, std::string_view to) {
  const std::optional<std::string> source = posix::ToSystemName(from);
  const std::optional<std::string> target = posix::ToSystemName(to);
  if (!source || !target || std::rename(source->c_str(), target->c_str()) != 0) return false;
  SyncParentDirectory(*target);
  return true;
}

// renameat2(RENAME_NOREPLACE) where the file system has it; else a hard link,
// which fails on an existing name too, and the old name removed.
bool RenameFileNoReplace(std::string_view from, std::string_view to) {
  const std::optional<std::string> source = posix::ToSystemName(from);
  const std::optional<std::string> target = posix::ToSystemName(to);
  if (!source || !target) return false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) {
    SyncParentDirectory(*target);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
#ifdef __EMSCRIPTEN__
  // The web page's in-memory file system has no hard links. It belongs to
  // the one thread of one page, so no one can take the name between the
  // look and the rename.
  struct stat existing {};
  if (::lstat(target->c_str(), &existing) == 0 || errno != ENOENT) return false;
  return std::rename(source->c_str(), target->c_str()) == 0;
#else
  if (::link(source->c_str(), target->c_str()) != 0) return false;
  ::unlink(source->c_str());
  SyncParentDirectory(*target);
  return true;
#endif
}

bool OpenFilesCanBeRenamed() { return true; }

bool PathExists(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat st {};
  return path && !path->empty() && ::lstat(path->c_str(), &st) == 0;
}

std::string ResolveLinkedName(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat st {};
  if (!path || path->empty() || ::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string(name);
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path->c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string(name);
}

// An entry under the exact name counts first, so a name that itself holds
// '*' or '?' (legal here) is found as it stands. Otherwise '*' and '?' of the
// last component are a glob over that directory's entries ("." and ".."
// excluded), as a directory search would take them.
bool FileExists(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  if (!path || path->empty()) return false;
  struct stat st {};
  if (::lstat(path->c_str(), &st) == 0) return true;
  const std::size_t slash = path->rfind('/');
  const std::string_view pattern =
      slash == std::string::npos ? std::string_view(*path) : std::string_view(*path).substr(slash + 1);
  if (pattern.find_first_of("*?") == std::string_view::npos) return false;
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0               ? std::string("/")
                                                           : path->substr(0, slash);
  const std::unique_ptr<DIR, posix::DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (MatchGlob(pattern, entryName)) return true;
  }
  return false;
}

// 0x01 takes every write permission away; without it the owner gets write
// permission back (group and others keep what they have). Other bits have
// no meaning here.
bool SetAttributes(std::string_view name, std::uint32_t attributes) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  if (!path) return false;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return false;
  const mode_t mode = posix::ModeWithAttributes(st.st_mode, attributes);
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(path->c_str(), mode) == 0;
}

bool CreateDirectory(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  return path && !path->empty() && ::mkdir(path->c_str(), 0777) == 0;
}

bool GetFileIdentity(std::string_view name, FileId& id) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return false;
  id.Device = static_cast<std::uint64_t>(st.st_dev);
  id.Inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// The nine permission bits: set-id and sticky bits have no business on an
// archive. Owner and group first (a change of owner may clear mode bits),
// each only where the process may give them: a user who is not the owner
// keeps the new file as their own. The target is opened without following
// a link, so nothing but the file itself is changed.
bool CopyFilePermissions(std::string_view from, std::string_view to) {
  const std::optional<std::string> source = posix::ToSystemName(from);
  const std::optional<std::string> target = posix::ToSystemName(to);
  struct stat st {};
  if (!source || !target || ::stat(source->c_str(), &st) != 0) return false;
  const int fd = ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  bool ok = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode);
  if (ok && (now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    ok = errno == EPERM &&
         (now.st_gid == st.st_gid || ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0 || errno == EPERM);
  }
  ok = ok && ::fchmod(fd, st.st_mode & 0777) == 0;
  ::close(fd);
  return ok;
}
