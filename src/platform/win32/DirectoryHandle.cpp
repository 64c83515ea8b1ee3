// Directory handles on Windows, where files are named by path: the handle is
// the directory's path, and each level below the user's directory is checked
// for a reparse point (a symbolic link or junction) before it is entered, so
// that no level from an archive is followed through one.

#include "platform/DirectoryHandle.h"
#include "common/PathSeparators.h"

#include "platform/win32/WindowsApi.h"

bool DirectoryHandle::Open(std::string_view path) {
  Close();
  std::string directory = path.empty() ? std::string(".") : std::string(path);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  Path = std::move(directory);
  Handle = 0;
  return true;
}

DirectoryHandle::Step DirectoryHandle::Enter(std::string_view name) {
  if (!IsOpen() || name.empty() || HasPathSeparator(name)) return Step::Failed;
  std::string child = Path;
  if (child.back() != '\\' && child.back() != '/' && child.back() != ':') child += '\\';
  child += name;
  const bool created = CreateDirectoryA(child.c_str(), nullptr) != 0;
  const DWORD attributes = GetFileAttributesA(child.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Step::Failed;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Step::SymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Step::Failed;
  Path = std::move(child);
  return created ? Step::Created : Step::Entered;
}

void DirectoryHandle::Close() {
  Handle = kNoHandle;
  Path.clear();
}
