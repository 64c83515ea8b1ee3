// Helpers shared by the POSIX backend: turning the program's '\'-separated
// names into system paths, and converting between FILETIME and timespec.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/PathSeparators.h"
#include "platform/DirectoryListing.h"
#include "platform/FileTime.h"

namespace posix {

// Owner of an open directory stream (std::unique_ptr<DIR, DirCloser>).
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The system path for a program name: '\' becomes '/', and a
// kNameBackslash the '\' of a file's name that it stands for
// (common/PathSeparators.h). Every name has its path; the result stays
// optional for the callers that test it.
inline std::optional<std::string> ToSystemName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    } else if (c == kNameBackslash) {
      c = '\\';
    }
  }
  return path;
}

// A time before 1601 has no FILETIME; it is reported as zero ("no time").
inline FileTime FileTimeFromTimespec(const timespec& ts) {
  const std::int64_t seconds = static_cast<std::int64_t>(ts.tv_sec) + kSecondsFrom1601To1970;
  if (seconds < 0) return FileTime{};
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(seconds) * kFileTimeTicksPerSecond + static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  return FileTime::FromValue(ticks);
}

inline timespec TimespecFromFileTime(const FileTime& t) {
  const std::uint64_t v = t.Value();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(v / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>((v % kFileTimeTicksPerSecond) * 100);
  return ts;
}

// Win32 attribute bits of a stat result: 0x10 for a directory, 0x20 for
// anything else, plus 0x01 when the owner may not write (the mode bits, not
// whether this process could: root can write anything).
inline std::uint32_t AttributesFromMode(mode_t mode) {
  std::uint32_t attributes = S_ISDIR(mode) ? kAttributeDirectory : kAttributeArchive;
  if ((mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
  return attributes;
}

}  // namespace posix
