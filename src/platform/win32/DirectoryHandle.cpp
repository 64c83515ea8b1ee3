// Directory handles on Windows, where files are named by path: the handle
// holds the directory's path, and every level from the user's directory down
// is opened without delete sharing, so that while its owner holds it (with
// the levels above) no level can be renamed or removed and something else
// put at its name. Each level below the user's directory is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and looked at through that handle, so that a
// reparse point (a symbolic link or junction) is seen as what it is and
// never entered. Its attributes by path are looked at first as well: wine,
// where the tests run, follows a link even through that flag.

#include "platform/DirectoryHandle.h"
#include "common/PathSeparators.h"

#include "platform/win32/WindowsApi.h"

namespace {

// Others may read and write the directory, but not rename or remove it.
constexpr DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE OpenLevel(const std::string& path, DWORD flags) {
  return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kHeldShare, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) != 0 ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool DirectoryHandle::Open(std::string_view path) {
  Close();
  std::string directory = path.empty() ? std::string(".") : std::string(path);
  HANDLE h = OpenLevel(directory, 0);  // the user's directory: a link is followed
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD attributes = AttributesOf(h);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return false;
  }
  Handle = reinterpret_cast<std::intptr_t>(h);
  Path = std::move(directory);
  return true;
}

DirectoryHandle::Step DirectoryHandle::OpenBelow(const DirectoryHandle& parent, std::string_view name,
                                                 bool /*seenBefore*/) {
  Close();
  if (!parent.IsOpen() || name.empty() || HasPathSeparator(name)) return Step::Failed;
  std::string child = parent.Path;
  if (child.back() != '\\' && child.back() != '/' && child.back() != ':') child += '\\';
  child += name;
  const bool created = CreateDirectoryA(child.c_str(), nullptr) != 0;
  const DWORD byPath = GetFileAttributesA(child.c_str());
  if (byPath == INVALID_FILE_ATTRIBUTES) return Step::Failed;
  if ((byPath & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Step::SymbolicLink;
  HANDLE h = OpenLevel(child, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return Step::Failed;
  const DWORD attributes = AttributesOf(h);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
               ? Step::SymbolicLink
               : Step::Failed;
  }
  Handle = reinterpret_cast<std::intptr_t>(h);
  Path = std::move(child);
  return created ? Step::Created : Step::Entered;
}

void DirectoryHandle::Close() {
  if (Handle != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(Handle));
  Handle = kNoHandle;
  Path.clear();
}
