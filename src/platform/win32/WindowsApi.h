// The one place where the Win32 headers enter the program. Their function
// macros would rename our own CreateDirectory, so they are dropped here, and
// names given as string_view are turned into the zero-terminated strings the
// ANSI calls take.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef CreateDirectory

#include <string>
#include <string_view>

#include "platform/FileId.h"
#include "platform/FileTime.h"

namespace win32 {

// Local times as stored in an archive, set on an open handle; a zero time
// is handed over as "no change" (a null pointer).
bool SetHandleTimes(HANDLE handle, const FileTime& creation, const FileTime& lastAccess, const FileTime& lastWrite);

// The volume and file index of the file an open handle refers to.
bool HandleIdentity(HANDLE handle, FileId& id);

inline std::string ZeroTerminated(std::string_view name) { return std::string(name); }

// A search pattern that lists every entry of `directory` ("" = the current one).
inline std::string AllEntriesPattern(std::string_view directory) {
  std::string pattern(directory);
  if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  return pattern;
}

}  // namespace win32
