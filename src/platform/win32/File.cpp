// The File class over a Win32 handle: share modes stand for the locks (0 for
// an exclusive open, FILE_SHARE_READ for a shared one and for a plain read),
// exclusive creation of new files (CREATE_NEW), open-or-create without
// truncation, 32-bit positions, and times set through
// SetFileTime. Only disk files are kept open: a name such as CON, NUL or COM1
// (which an archive item may carry) would otherwise reach a device.
#include "platform/File.h"

#include <algorithm>

#include "common/Exceptions.h"
#include "platform/win32/WindowsApi.h"

namespace {

// ReadFile and WriteFile move at most a DWORD at a time; a chunk of 1 GB keeps
// every count well inside it.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

HANDLE OpenShared(std::string_view name, DWORD access, DWORD share, DWORD disposition) {
  const std::string path = win32::ZeroTerminated(name);
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

// Whoever opens a file decides what others may do with it meanwhile: a
// shared open lets other readers in, an exclusive one nobody. A plain read
// (a source file) lets readers in too, and fails only against a writer that
// shares nothing, as the system requires.
bool File::OpenRead(std::string_view name, Lock lock) {
  Close();
  const DWORD share = lock == Lock::Exclusive ? 0 : FILE_SHARE_READ;
  HANDLE h = OpenShared(name, GENERIC_READ, share, OPEN_EXISTING);
  Handle = reinterpret_cast<std::intptr_t>(h);
  return h != INVALID_HANDLE_VALUE;
}

bool File::OpenWrite(std::string_view name, WriteMode mode) {
  Close();
  HANDLE h = OpenShared(name, GENERIC_WRITE, 0, OPEN_ALWAYS);
  // OPEN_ALWAYS keeps the old bytes; cutting at offset 0 instead of using
  // CREATE_ALWAYS also works on files with the hidden or system attribute.
  if (h != INVALID_HANDLE_VALUE && mode == WriteMode::Truncate && SetEndOfFile(h) == 0) {
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  Handle = reinterpret_cast<std::intptr_t>(h);
  if (h == INVALID_HANDLE_VALUE) throw TTMyExceptionMessage("Can not open " + std::string(name));
  return true;
}

// CREATE_NEW fails on any existing entry. Deletion is shared so that an
// interrupted run can delete its own temporary file while it is open
// (InterruptCleanup); nobody may read or write it meanwhile.
bool File::CreateNew(std::string_view name) {
  Close();
  HANDLE h = OpenShared(name, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW);
  Handle = reinterpret_cast<std::intptr_t>(h);
  return h != INVALID_HANDLE_VALUE;
}

bool File::IsNamed(std::string_view name) const {
  FileId held;
  FileId named;
  return IsOpen() && win32::HandleIdentity(reinterpret_cast<HANDLE>(Handle), held) && GetFileIdentity(name, named) &&
         held == named;
}

namespace {

// Windows keeps access rights in inherited ACLs; what a user sets on a file
// are its read-only, hidden and system bits, so those travel, set through
// the new file's own handle.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool TakeAttributes(HANDLE target, DWORD from) {
  FILE_BASIC_INFO info{};
  if (GetFileInformationByHandleEx(target, FileBasicInfo, &info, sizeof info) == 0) return false;
  DWORD wanted = (info.FileAttributes & ~kCarriedAttributes) | (from & kCarriedAttributes);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  info.FileAttributes = wanted;
  // Zero times leave the file's times as they are.
  info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart =
      0;
  return SetFileInformationByHandle(target, FileBasicInfo, &info, sizeof info) != 0;
}

}  // namespace

bool File::TakePermissionsOf(const File& source) {
  BY_HANDLE_FILE_INFORMATION info;
  return IsOpen() && source.IsOpen() &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(source.Handle), &info) != 0 &&
         TakeAttributes(reinterpret_cast<HANDLE>(Handle), info.dwFileAttributes);
}

bool File::TakePermissionsOf(std::string_view sourceName) {
  const std::string source = win32::ZeroTerminated(sourceName);
  const DWORD attributes = GetFileAttributesA(source.c_str());
  return IsOpen() && attributes != INVALID_FILE_ATTRIBUTES &&
         TakeAttributes(reinterpret_cast<HANDLE>(Handle), attributes);
}

// An open file cannot lose its name here unless every handle shares deletion,
// so the File is closed first and the name then deleted if it is still the
// file that was held.
bool File::RemoveName(std::string_view name) {
  FileId held;
  FileId named;
  const bool same = IsOpen() && win32::HandleIdentity(reinterpret_cast<HANDLE>(Handle), held) &&
                    GetFileIdentity(name, named) && held == named;
  Close();
  return same && RemoveFile(name);
}

bool File::Close() {
  if (Handle == kNoHandle) return true;
  if (Handle != kFailedHandle && CloseHandle(reinterpret_cast<HANDLE>(Handle)) == 0) return false;
  Handle = kNoHandle;
  return true;
}

bool File::Seek(std::uint32_t position) {
  if (!IsOpen()) return false;
  // The high part is passed (as 0) so that positions of 2 GB and more are
  // taken as unsigned instead of as negative distances.
  LONG high = 0;
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(Handle), static_cast<LONG>(position), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool File::Read(std::span<std::uint8_t> buffer) {
  if (!IsOpen()) return false;
  while (!buffer.empty()) {
    DWORD count = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
    if (ReadFile(reinterpret_cast<HANDLE>(Handle), buffer.data(), want, &count, nullptr) == 0 || count == 0)
      return false;
    buffer = buffer.subspan(count);
  }
  return true;
}

// An offset in the OVERLAPPED record makes the read start there; the handle
// is synchronous, so the call still returns with the bytes.
bool File::ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) const {
  if (!IsOpen()) return false;
  while (!buffer.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD count = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
    if (ReadFile(reinterpret_cast<HANDLE>(Handle), buffer.data(), want, &count, &at) == 0 || count == 0) return false;
    buffer = buffer.subspan(count);
    position += count;
  }
  return true;
}

bool File::Write(std::span<const std::uint8_t> buffer) {
  if (!IsOpen()) return false;
  while (!buffer.empty()) {
    DWORD count = 0;
    const DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
    if (WriteFile(reinterpret_cast<HANDLE>(Handle), buffer.data(), want, &count, nullptr) == 0 || count == 0)
      return false;
    buffer = buffer.subspan(count);
  }
  return true;
}

bool File::Flush() { return IsOpen() && FlushFileBuffers(reinterpret_cast<HANDLE>(Handle)) != 0; }

// No flush first: the system's cache is coherent with SetEndOfFile, and the
// archive writer cuts back after every rejected method, where a trip to the
// disk each time would cost more than the coding.
bool File::TruncateAt(std::uint32_t position) {
  // A failed seek would cut the file at the old position.
  if (!Seek(position)) return false;
  return SetEndOfFile(reinterpret_cast<HANDLE>(Handle)) != 0;
}

bool File::SetTimes(const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite) {
  // No flush first: once SetFileTime has been called on a handle, the system
  // keeps later cache write-backs and the close from touching the times.
  return IsOpen() && win32::SetHandleTimes(reinterpret_cast<HANDLE>(Handle), creation, lastAccess, lastWrite);
}

bool File::GetIdentity(FileId& id) const {
  return IsOpen() && win32::HandleIdentity(reinterpret_cast<HANDLE>(Handle), id);
}

bool File::GetLength(std::uint64_t& length) const {
  LARGE_INTEGER size;
  if (!IsOpen() || GetFileSizeEx(reinterpret_cast<HANDLE>(Handle), &size) == 0) return false;
  length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}
