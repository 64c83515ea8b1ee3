// One directory's entries over opendir/readdir, each looked at with an
// lstat-style call relative to the open directory. A symbolic link is
// followed once: a link to a regular file is listed as that file (its size,
// times and identity); a link to a directory, a dangling link, and anything
// that is neither a regular file nor a directory (pipes, sockets, devices)
// is marked kAttributeLink, which the walk neither enters nor yields. A '\'
// in a name is listed as kNameBackslash (common/PathSeparators.h), so that
// the walk reaches such a file under its own name and "a" can say why it
// cannot be stored.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/AsciiCase.h"
#include "platform/DirectoryListing.h"
#include "platform/SystemPath.h"
#include "platform/posix/PosixSupport.h"

namespace {

struct EntryStat {
  mode_t Mode = 0;
  std::uint64_t Size = 0;
  FileTime Birth, Access, Modify;
  FileId Id;
};

// Stats `name` inside the directory `dirFd`; `follow` follows a final
// symbolic link. The birth time comes from statx where the file system keeps
// one, else it is zero.
bool StatAt(int dirFd, const char* name, bool follow, EntryStat& out) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    out.Mode = sx.stx_mode;
    out.Size = sx.stx_size;
    const auto toFileTime = [](const struct statx_timestamp& t) {
      return posix::FileTimeFromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
    };
    out.Birth = (sx.stx_mask & STATX_BTIME) != 0 ? toFileTime(sx.stx_btime) : FileTime{};
    out.Access = toFileTime(sx.stx_atime);
    out.Modify = toFileTime(sx.stx_mtime);
    // The same encoding as stat's st_dev, so identities agree with
    // GetFileIdentity.
    out.Id.Device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    out.Id.Inode = sx.stx_ino;
    return true;
  }
  if (errno != ENOSYS) return false;
#endif
  struct stat st {};
  if (::fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  out.Mode = st.st_mode;
  out.Size = static_cast<std::uint64_t>(st.st_size);
  out.Birth = FileTime{};
  out.Access = posix::FileTimeFromTimespec(st.st_atim);
  out.Modify = posix::FileTimeFromTimespec(st.st_mtim);
  out.Id.Device = static_cast<std::uint64_t>(st.st_dev);
  out.Id.Inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// Order by upper-cased name; names equal but for case fall back to their
// raw bytes, so the order never depends on the order readdir gave.
bool NameBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
  const std::size_t n = std::min(a.Name.size(), b.Name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = UpperAsciiByte(a.Name[i]), y = UpperAsciiByte(b.Name[i]);
    if (x != y) return x < y;
  }
  if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
  return a.Name < b.Name;
}

}  // namespace

bool ListDirectory(std::string_view directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::optional<std::string> path = posix::ToSystemName(directory.empty() ? "." : directory);
  if (!path) return false;
  const std::unique_ptr<DIR, posix::DirCloser> dir(::opendir(path->c_str()));
  if (!dir) return false;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    EntryStat st;
    // An entry that vanished since readdir named it is simply not listed.
    if (!StatAt(dirFd, d->d_name, false, st)) continue;
    DirectoryEntry entry;
    entry.Name = std::string(name);
    bool skip = false;
    if (S_ISLNK(st.Mode)) {
      EntryStat target;
      if (StatAt(dirFd, d->d_name, true, target) && S_ISREG(target.Mode)) {
        st = target;
      } else {
        skip = true;
        if (StatAt(dirFd, d->d_name, true, target)) st.Mode = target.Mode;
      }
    } else if (!S_ISREG(st.Mode) && !S_ISDIR(st.Mode)) {
      skip = true;
    }
    entry.Attributes = posix::AttributesFromMode(st.Mode);
    if (skip) entry.Attributes |= kAttributeLink;
    entry.Size = st.Size;
    entry.CreationTime = st.Birth;
    entry.LastAccessTime = st.Access;
    entry.LastWriteTime = st.Modify;
    entry.Id = st.Id;
    entries.push_back(std::move(entry));
  }
  // Sorted by the names the system gives, then spelled as the program names them.
  std::sort(entries.begin(), entries.end(), NameBefore);
  for (DirectoryEntry& entry : entries) entry.Name = NameOfSystemPath(entry.Name);
  return true;
}
