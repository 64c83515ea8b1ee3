/*
 * Converts item times by way of UTC, with the shift from 1601 to 1970 done in whole seconds, so
 * fractions of a second are dropped.
 */
#include "api/ApiTimes.h"

#include "platform/File.h"

std::int64_t LocalFileTimeToUnix(const FileTime& local) {
  if (IsZeroFileTime(local)) return 0;
  FileTime utc;
  if (!LocalToUtcFileTime(local, utc)) utc = local;
  return static_cast<std::int64_t>(utc.Value() / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
}

FileTime UnixToLocalFileTime(std::int64_t seconds) {
  // Keeps the sum below positive before its cast to an unsigned type.
  if (seconds <= -kSecondsFrom1601To1970) return FileTime{};
  const FileTime utc =
      FileTime::FromValue(static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
  FileTime local;
  if (!UtcToLocalFileTime(utc, local)) return utc;
  return local;
}
