#include "api/ApiTimes.h"

#include "platform/File.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kEpochDifferenceSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01

}  // namespace

std::int64_t LocalFileTimeToUnix(const FileTime& local) {
  if (IsZeroFileTime(local)) return 0;
  FileTime utc;
  if (!LocalToUtcFileTime(local, utc)) utc = local;
  return static_cast<std::int64_t>(utc.Value() / kTicksPerSecond) - kEpochDifferenceSeconds;
}

FileTime UnixToLocalFileTime(std::int64_t seconds) {
  if (seconds <= -kEpochDifferenceSeconds) return FileTime{};
  const FileTime utc = FileTime::FromValue(static_cast<std::uint64_t>(seconds + kEpochDifferenceSeconds) *
                                           static_cast<std::uint64_t>(kTicksPerSecond));
  FileTime local;
  if (!UtcToLocalFileTime(utc, local)) return utc;
  return local;
}
