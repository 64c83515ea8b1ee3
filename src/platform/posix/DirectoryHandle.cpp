// Directory handles over POSIX descriptors: every level below the user's
// directory is made with mkdirat and opened with openat(O_NOFOLLOW |
// O_DIRECTORY) relative to the level above, so no name is ever resolved
// again through a link that appeared in between.

#include "platform/DirectoryHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PosixSupport.h"

namespace {

int OpenAt(int at, const char* name, int extra) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool DirectoryHandle::Open(std::string_view path) {
  Close();
  const std::optional<std::string> system = posix::ToSystemName(path);
  if (!system) return false;
  const int fd = OpenAt(AT_FDCWD, system->empty() ? "." : system->c_str(), 0);
  if (fd < 0) return false;
  Handle = fd;
  Path = *system;
  return true;
}

DirectoryHandle::Step DirectoryHandle::OpenBelow(const DirectoryHandle& parent, std::string_view name,
                                                 bool seenBefore) {
  Close();
  const std::optional<std::string> system = posix::ToSystemName(name);
  if (!parent.IsOpen() || !system || system->empty() || system->find('/') != std::string::npos) return Step::Failed;
  const int at = static_cast<int>(parent.Handle);
  // A level seen before is most likely still there: opened at once, it costs
  // no mkdirat that fails with EEXIST.
  int fd = seenBefore ? OpenAt(at, system->c_str(), O_NOFOLLOW) : -1;
  bool created = false;
  if (fd < 0 && (!seenBefore || errno == ENOENT)) {
    created = ::mkdirat(at, system->c_str(), 0777) == 0;
    fd = OpenAt(at, system->c_str(), O_NOFOLLOW);
  }
  if (fd < 0) {
    struct stat st {};
    const bool link = ::fstatat(at, system->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    return link ? Step::SymbolicLink : Step::Failed;
  }
  Handle = fd;
  Path = parent.Path;
  Path += '/';
  Path += *system;
  return created ? Step::Created : Step::Entered;
}

void DirectoryHandle::Close() {
  if (Handle != kNoHandle) ::close(static_cast<int>(Handle));
  Handle = kNoHandle;
  Path.clear();
}
