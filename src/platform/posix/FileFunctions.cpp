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
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/SystemPath.h"
#include "platform/posix/DescriptorOps.h"
#include "platform/posix/NewFileNames.h"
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

bool RemoveUnheldFile(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat named {};
  if (!path || path->empty() || ::lstat(path->c_str(), &named) != 0) return false;
  if (S_ISLNK(named.st_mode)) return ::unlink(path->c_str()) == 0;
  if (!S_ISREG(named.st_mode)) return false;
  int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(path->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // another user's: it may be in use, nobody can tell
  bool removed = false;
  struct stat held {};
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // Held now, by this process alone: the name must still be this file.
  if (rc == 0 && ::fstat(fd, &held) == 0 && ::lstat(path->c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    removed = ::unlink(path->c_str()) == 0;
  }
  ::close(fd);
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

bool RenameFileNoReplace(std::string_view from, std::string_view to) {
  const std::optional<std::string> source = posix::ToSystemName(from);
  const std::optional<std::string> target = posix::ToSystemName(to);
  if (!source || !target || !posix::MoveNoReplace(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str())) return false;
  SyncParentDirectory(*target);
  return true;
}

bool OpenFilesCanBeRenamed() { return true; }

bool PathExists(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  struct stat st {};
  return path && !path->empty() && ::lstat(path->c_str(), &st) == 0;
}

namespace {

// The most links one name may lead through, as the system allows.
constexpr int kMaxLinks = 40;

// The rule the system applies to links in shared directories where it is
// switched on: a link in a directory that is sticky and writable by all is
// followed only by its owner, or when it belongs to the directory's owner,
// so another user's link there cannot lead a run to a file of the run's.
bool MayFollowLink(const struct stat& link, const std::string& directory) {
  struct stat dir {};
  if (::stat(directory.c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Appends the components of `path` in front of `pending` (the components
// still to walk, last one first).
void PushComponents(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(std::move(*it));
}

}  // namespace

// The name is walked one component at a time from the working directory
// (or the root), each link on the way checked by the rule above before its
// target is walked in its place.
std::optional<std::string> ResolveLinkedName(std::string_view name) {
  const std::optional<std::string> path = posix::ToSystemName(name);
  if (!path || path->empty()) return std::string(name);
  std::string walked;
  if ((*path)[0] != '/') {
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::string(name);
    walked = cwd.get();
  }
  std::vector<std::string> pending;
  PushComponents(*path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      const std::size_t slash = walked.rfind('/');
      walked.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    const std::string next = walked + "/" + part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Missing or no link: what is left is walked by the open itself.
      walked = next;
      continue;
    }
    if (++links > kMaxLinks || !MayFollowLink(st, walked.empty() ? "/" : walked)) return std::nullopt;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0) return std::string(name);
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/') walked.clear();
    PushComponents(target, pending);
  }
  // Only a link at the name itself is replaced where it points; links in
  // the directory part are left to the open.
  struct stat st {};
  if (links == 0 || ::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string(name);
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path->c_str(), nullptr), &std::free);
  return resolved ? NameOfSystemPath(resolved.get()) : std::string(name);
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
