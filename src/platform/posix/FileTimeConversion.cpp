// Local <-> UTC conversion of FILETIME values through the system's time-zone
// rules. The offset used is the one in force at the instant converted (so a
// summer time stays a summer time), not today's offset.

#include <time.h>

#include <cstdint>

#include "platform/File.h"
#include "platform/posix/PosixSupport.h"

namespace {

// The offset of local time from UTC, in seconds, at the UTC instant `t`.
bool LocalOffsetAt(std::int64_t t, std::int64_t& offset) {
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  const time_t tt = static_cast<time_t>(t);
  tm local{};
  if (localtime_r(&tt, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

// Ticks of 100 ns in a FILETIME, shifted by a whole number of seconds; false
// when the result would leave the FILETIME range.
bool ShiftTicks(std::uint64_t ticks, std::int64_t seconds, FileTime& out) {
  const std::uint64_t shift = static_cast<std::uint64_t>(seconds < 0 ? -seconds : seconds) * kFileTimeTicksPerSecond;
  if (seconds < 0) {
    if (ticks < shift) return false;
    out = FileTime::FromValue(ticks - shift);
  } else {
    if (ticks > UINT64_MAX - shift) return false;
    out = FileTime::FromValue(ticks + shift);
  }
  return true;
}

std::int64_t SecondsSince1970(std::uint64_t ticks) {
  return static_cast<std::int64_t>(ticks / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace

bool UtcToLocalFileTime(const FileTime& in, FileTime& out) {
  if (IsZeroFileTime(in)) {
    out = in;
    return true;
  }
  std::int64_t offset;
  if (!LocalOffsetAt(SecondsSince1970(in.Value()), offset)) return false;
  return ShiftTicks(in.Value(), offset, out);
}

// A local time L belongs to the UTC instant u with u + offset(u) = L. Two
// rounds find it: the offset at L taken as UTC is off by at most one change
// of offset, and the offset at the corrected instant is the right one except
// in the hour a clock change skips or repeats, where either answer is fair.
bool LocalToUtcFileTime(const FileTime& in, FileTime& out) {
  if (IsZeroFileTime(in)) {
    out = in;
    return true;
  }
  const std::int64_t local = SecondsSince1970(in.Value());
  std::int64_t offset;
  if (!LocalOffsetAt(local, offset)) return false;
  if (!LocalOffsetAt(local - offset, offset)) return false;
  return ShiftTicks(in.Value(), -offset, out);
}
