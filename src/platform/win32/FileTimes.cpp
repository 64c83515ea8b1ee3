// Conversions between the local times stored in archives and the UTC times of
// the file system. The system applies the bias in force now, also to a time
// from the other half of the year.
#include "platform/File.h"
#include "platform/win32/WindowsApi.h"

namespace {

FILETIME ToWindows(const FileTime& t) { return FILETIME{t.Low, t.High}; }
FileTime FromWindows(const FILETIME& t) { return FileTime{t.dwLowDateTime, t.dwHighDateTime}; }

}  // namespace

bool LocalToUtcFileTime(const FileTime& in, FileTime& out) {
  if (IsZeroFileTime(in)) {
    out = in;
    return true;
  }
  const FILETIME local = ToWindows(in);
  FILETIME utc;
  if (LocalFileTimeToFileTime(&local, &utc) == 0) return false;
  out = FromWindows(utc);
  return true;
}

bool UtcToLocalFileTime(const FileTime& in, FileTime& out) {
  if (IsZeroFileTime(in)) {
    out = in;
    return true;
  }
  const FILETIME utc = ToWindows(in);
  FILETIME local;
  if (FileTimeToLocalFileTime(&utc, &local) == 0) return false;
  out = FromWindows(local);
  return true;
}

namespace win32 {

bool SetHandleTimes(HANDLE handle, const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite) {
  FILETIME utc[3];
  const FileTime* local[3] = {&creation, &lastAccess, &lastWrite};
  const FILETIME* given[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    if (IsZeroFileTime(*local[i])) continue;
    FileTime converted;
    if (!LocalToUtcFileTime(*local[i], converted)) return false;
    utc[i].dwLowDateTime = converted.Low;
    utc[i].dwHighDateTime = converted.High;
    given[i] = &utc[i];
  }
  return SetFileTime(handle, given[0], given[1], given[2]) != 0;
}

}  // namespace win32
