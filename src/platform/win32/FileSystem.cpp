// The free file functions over the Win32 ANSI calls (OEM names once the
// console is prepared): delete, atomic replace, existence, attributes,
// directories and file identities.
#include <optional>

#include "platform/File.h"
#include "platform/win32/WindowsApi.h"

namespace {

// The attribute bits an archive item may hand back to a file; the others
// (directory, device, reparse point, ...) describe what a file is and cannot
// be set.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool IdentityOf(const std::string& path, FileId& id) {
  // No data access and full sharing: the identity can be read even of a file
  // that another open holds exclusively; FILE_FLAG_BACKUP_SEMANTICS lets
  // directories be opened too.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = win32::HandleIdentity(h, id);
  CloseHandle(h);
  return ok;
}

// Deleting a read-only file, or replacing one, is refused on Windows but not
// on POSIX. The bit is cleared only when it is in the way, and put back when
// the operation still fails, so a failure leaves the file as it was.
template <typename Operation>
bool DespiteReadOnly(const std::string& path, Operation operation) {
  if (operation()) return true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  if (SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0) return false;
  if (operation()) return true;
  SetFileAttributesA(path.c_str(), attributes);
  return false;
}

}  // namespace

bool RemoveFile(std::string_view name) {
  const std::string path = win32::ZeroTerminated(name);
  return DespiteReadOnly(path, [&] { return DeleteFileA(path.c_str()) != 0; });
}

// Opened for deletion and shared with nobody: the open fails while any other
// handle is open on the file (a run writing it shares deletion, but this
// open shares nothing), so a file that opens is nobody's. It is deleted
// through that handle, never by name, its read-only bit cleared first (a
// temporary archive takes the bit of the archive it replaces); a reparse
// point is opened as itself.
bool RemoveUnheldFile(std::string_view name) {
  const std::string path = win32::ZeroTerminated(name);
  HANDLE h = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};
  bool removed = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0 &&
                 ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                  (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  const DWORD attributes = basic.FileAttributes;
  if (removed && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = basic.LastWriteTime.QuadPart =
        basic.ChangeTime.QuadPart = 0;
    removed = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  removed = removed && SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  CloseHandle(h);
  return removed;
}

// MoveFileExA with MOVEFILE_REPLACE_EXISTING swaps the file in one step, so
// there is never a moment without a file under `to`.
bool RenameFile(std::string_view from, std::string_view to) {
  const std::string source = win32::ZeroTerminated(from);
  const std::string target = win32::ZeroTerminated(to);
  return DespiteReadOnly(target, [&] {
    return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
}

bool FileExists(std::string_view name) {
  const std::string pattern = win32::ZeroTerminated(name);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// A file open without FILE_SHARE_DELETE can be neither renamed nor replaced.
bool OpenFilesCanBeRenamed() { return false; }

// No search: the name is taken as it stands.
bool PathExists(std::string_view name) {
  const std::string path = win32::ZeroTerminated(name);
  if (path.find_first_of("*?") != std::string::npos) return false;  // no such names here
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Links to files are rare here and the rename of MoveFileExA replaces the
// link's target name only on request; the name is used as it stands.
std::optional<std::string> ResolveLinkedName(std::string_view name) { return std::string(name); }

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
bool RenameFileNoReplace(std::string_view from, std::string_view to) {
  const std::string source = win32::ZeroTerminated(from);
  const std::string target = win32::ZeroTerminated(to);
  return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool SetAttributes(std::string_view name, std::uint32_t attributes) {
  const std::string path = win32::ZeroTerminated(name);
  DWORD settable = attributes & kSettableAttributes;
  if (settable == 0) settable = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(path.c_str(), settable) != 0;
}

bool CreateDirectory(std::string_view name) {
  const std::string path = win32::ZeroTerminated(name);
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool win32::HandleIdentity(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  id.Device = info.dwVolumeSerialNumber;
  id.Inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

bool GetFileIdentity(std::string_view name, FileId& id) { return IdentityOf(win32::ZeroTerminated(name), id); }
