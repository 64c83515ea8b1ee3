// The file being extracted, on Windows: the new file is made with CREATE_NEW
// (which refuses any existing entry, a link included) and share mode 0, its
// times are set through its handle, and MoveFileExA gives it its name once
// the handle is closed (an open file without delete sharing cannot be
// moved), replacing the old file or not as asked.

#include "platform/ExtractedFile.h"
#include "common/PathSeparators.h"

#include <algorithm>
#include <random>

#include "platform/File.h"
#include "platform/InterruptCleanup.h"
#include "platform/win32/WindowsApi.h"

namespace {

constexpr int kCreateAttempts = 16;
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The length of every temporary name below: "~zoq32.", 16 base-32 digits,
// ".tmp".
constexpr std::size_t kTemporaryNameLength = 7 + 16 + 4;

std::string TemporaryNameFor(std::random_device& random) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  // Mixed with the process and the clock in case the library's device is a
  // fixed sequence.
  std::uint64_t mix = (std::uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64();
  LARGE_INTEGER counter;
  if (QueryPerformanceCounter(&counter) != 0)
    mix ^= static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull;
  std::string name = "~zoq32.";
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = random() ^ static_cast<std::uint32_t>(mix >> (i * 8));
    for (int j = 0; j < 4; ++j, bits >>= 5) name += kDigits[bits & 31];
  }
  return name + ".tmp";
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
  path += name;
  return path;
}

// A directory cannot be replaced, and a file that another open holds (the
// archive being read) must not be: both are refused before anything is
// decoded. The probe's handle is closed at once, since the final move needs
// the name free of opens.
bool MayReplace(const std::string& target) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  HANDLE h =
      CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return true;
}

}  // namespace

// The ANSI calls take no full path of MAX_PATH characters or more, and the
// new file is first made under its temporary name in the same directory.
bool FitsPathLimit(std::string_view path) {
  const std::string name = win32::ZeroTerminated(path);
  const DWORD needed = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::string full(needed, '\0');
  const DWORD length = GetFullPathNameA(name.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  const std::size_t directory = full.size() - GetFileNamePart(full).size();
  return full.size() < MAX_PATH && directory + kTemporaryNameLength < MAX_PATH;
}

bool ExtractedFile::Create(const DirectoryHandle& directory, std::string_view name) {
  Discard();
  if (!directory.IsOpen() || name.empty() || HasPathSeparator(name) || name == "." || name == "..") return false;
  const std::string target = Join(directory.NativePath(), name);
  if (!MayReplace(target)) return false;
  std::random_device random;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string temporary = TemporaryNameFor(random);
    const std::string path = Join(directory.NativePath(), temporary);
    // Deletion is shared so that the console control handler can remove the
    // file while it is open; nobody else may read or write it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return false;
    }
    Handle = reinterpret_cast<std::intptr_t>(h);
    DirectoryPath = directory.NativePath();
    Name = std::string(name);
    TemporaryName = temporary;
    SetInterruptCleanup(-1, path);  // the name is a full path; the descriptor is not used here
    return true;
  }
  return false;
}

bool ExtractedFile::Write(std::span<const std::uint8_t> buffer) {
  if (Handle == kNoHandle) return false;
  while (!buffer.empty()) {
    DWORD count = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::size_t{1} << 30));
    if (WriteFile(reinterpret_cast<HANDLE>(Handle), buffer.data(), want, &count, nullptr) == 0 || count == 0)
      return false;
    buffer = buffer.subspan(count);
  }
  return true;
}

bool ExtractedFile::SetTimes(const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite) {
  return Handle != kNoHandle &&
         win32::SetHandleTimes(reinterpret_cast<HANDLE>(Handle), creation, lastAccess, lastWrite);
}

// Kept until the handle is closed: the attributes go on by the temporary
// name, which only this run knows, right before the move.
bool ExtractedFile::SetAttributes(std::uint32_t attributes) {
  if (Handle == kNoHandle) return false;
  PendingAttributes = attributes;
  HasAttributes = true;
  return true;
}

namespace {

bool CloseAndMark(std::intptr_t& handle, const std::string& path, bool hasAttributes, std::uint32_t attributes) {
  const bool closed = CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
  handle = -1;
  if (hasAttributes) {
    DWORD settable = attributes & kSettableAttributes;
    if (settable == 0) settable = FILE_ATTRIBUTE_NORMAL;
    SetFileAttributesA(path.c_str(), settable);
  }
  return closed;
}

}  // namespace

bool ExtractedFile::CommitReplacing() {
  if (Handle == kNoHandle) return false;
  const std::string temporary = Join(DirectoryPath, TemporaryName);
  // Over an existing file the data goes to the disk before the move, so that
  // a crash cannot leave the name on a file whose data was never written.
  const std::string target = Join(DirectoryPath, Name);
  if (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
      FlushFileBuffers(reinterpret_cast<HANDLE>(Handle)) == 0) {
    Discard();
    return false;
  }
  CloseAndMark(Handle, temporary, HasAttributes, PendingAttributes);
  // RenameFile replaces in one step with MOVEFILE_REPLACE_EXISTING |
  // MOVEFILE_WRITE_THROUGH, also over a read-only file.
  if (!RenameFile(temporary, target)) {
    RemoveFile(temporary);
    Release();
    return false;
  }
  Release();
  return true;
}

bool ExtractedFile::CommitIfFree() {
  if (Handle == kNoHandle) return false;
  const std::string temporary = Join(DirectoryPath, TemporaryName);
  CloseAndMark(Handle, temporary, HasAttributes, PendingAttributes);
  const std::string target = Join(DirectoryPath, Name);
  const bool moved = MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) RemoveFile(temporary);
  Release();
  return moved;
}

void ExtractedFile::Discard() {
  if (Handle == kNoHandle) return;
  CloseHandle(reinterpret_cast<HANDLE>(Handle));
  Handle = kNoHandle;
  RemoveFile(Join(DirectoryPath, TemporaryName));
  Release();
}

void ExtractedFile::Release() {
  if (!TemporaryName.empty()) ClearInterruptCleanup();
  if (Handle != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(Handle));
  Handle = kNoHandle;
  DirectoryPath.clear();
  Name.clear();
  TemporaryName.clear();
  HasAttributes = false;
}
