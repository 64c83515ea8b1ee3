// The file being extracted, over POSIX descriptors. Everything happens
// relative to the directory's descriptor: the new file is made with
// openat(O_CREAT | O_EXCL | O_NOFOLLOW), its times and mode are set through
// its descriptor, and renameat gives it its name.
//
// The temporary name is unguessable and holds a ':' (posix::UnguessableName).

#include "platform/ExtractedFile.h"
#include "platform/InterruptCleanup.h"
#include "platform/posix/DescriptorOps.h"
#include "platform/posix/NewFileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "platform/File.h"
#include "platform/posix/PosixSupport.h"

namespace {

constexpr int kCreateAttempts = 16;

// The existing entry of the name: a directory is refused before anything is
// decoded, since no rename could replace it. Anything else (a file, a link)
// is replaced by the rename at the end and never opened: its data is not
// written, so a lock another program holds on it is that program's affair
// and neither stops the extraction nor is waited for.
bool MayTakeName(int directory, const char* name) {
  struct stat st {};
  if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return !S_ISDIR(st.st_mode);
}

// A rename that replaces an existing file waits for the new file's data:
// otherwise a crash could leave the name on a file whose data never reached
// the disk (a file system without rename heuristics may write the rename
// first), and the user's old file would be gone for an empty one. A new name
// risks nothing of the user's and goes without the wait. A file system that
// cannot sync this file (EINVAL) is taken as it is.
bool SyncBeforeReplacing(int directory, const char* name, int fd) {
  struct stat st {};
  if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  int rc;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 || errno == EINVAL;
}

}  // namespace

// Extraction itself reaches every level relative to the one above and would
// need no limit; the limit keeps the output path one that every other
// program can use whole, and a name of thousands of levels from being made.
bool FitsPathLimit(std::string_view path) { return path.size() < PATH_MAX; }

bool ExtractedFile::Create(const DirectoryHandle& directory, std::string_view name) {
  Discard();
  const std::optional<std::string> leaf = posix::ToSystemName(name);
  if (!directory.IsOpen() || !leaf || leaf->empty() || leaf->find('/') != std::string::npos || *leaf == "." ||
      *leaf == "..")
    return false;
  const int dir = ::fcntl(static_cast<int>(directory.NativeHandle()), F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return false;
  if (!MayTakeName(dir, leaf->c_str())) {
    ::close(dir);
    return false;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string temporary = posix::UnguessableName();
    int fd;
    do {
      fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    Directory = dir;
    Handle = fd;
    Name = *leaf;
    TemporaryName = temporary;
    // From here until Release an interrupt removes the new file; after a
    // commit the name it holds no longer exists, so a late signal is harmless.
    SetInterruptCleanup(dir, TemporaryName);
    return true;
  }
  ::close(dir);
  return false;
}

bool ExtractedFile::Write(std::span<const std::uint8_t> buffer) {
  return Handle != kNoHandle && posix::WriteAll(static_cast<int>(Handle), buffer);
}

bool ExtractedFile::SetTimes(const FileTime& /*creation*/, const FileTime& lastAccess, const FileTime& lastWrite) {
  return Handle != kNoHandle && posix::SetDescriptorTimes(static_cast<int>(Handle), lastAccess, lastWrite);
}

bool ExtractedFile::SetAttributes(std::uint32_t attributes) {
  if (Handle == kNoHandle) return false;
  const int fd = static_cast<int>(Handle);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const mode_t mode = posix::ModeWithAttributes(st.st_mode, attributes);
  if (mode == (st.st_mode & 07777)) return true;
  return ::fchmod(fd, mode) == 0;
}

bool ExtractedFile::CommitReplacing() {
  if (Handle == kNoHandle) return false;
  const int dir = static_cast<int>(Directory);
  if (!SyncBeforeReplacing(dir, Name.c_str(), static_cast<int>(Handle)) ||
      ::renameat(dir, TemporaryName.c_str(), dir, Name.c_str()) != 0) {
    Discard();
    return false;
  }
  Release();
  return true;
}

bool ExtractedFile::CommitIfFree() {
  if (Handle == kNoHandle) return false;
  const int dir = static_cast<int>(Directory);
  if (!posix::MoveNoReplace(dir, TemporaryName.c_str(), dir, Name.c_str())) {
    Discard();
    return false;
  }
  Release();
  return true;
}

void ExtractedFile::Discard() {
  if (Handle == kNoHandle) return;
  ::unlinkat(static_cast<int>(Directory), TemporaryName.c_str(), 0);
  Release();
}

void ExtractedFile::Release() {
  if (Handle != kNoHandle) ClearInterruptCleanup();
  if (Handle != kNoHandle) ::close(static_cast<int>(Handle));
  if (Directory != kNoHandle) ::close(static_cast<int>(Directory));
  Handle = Directory = kNoHandle;
  Name.clear();
  TemporaryName.clear();
}
