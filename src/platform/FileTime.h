// FILETIME: 100-nanosecond units since 1601-01-01, two 32-bit halves. Zero
// means "no time recorded" everywhere and leaves a file's time unchanged.
#pragma once

#include <cstdint>

struct FileTime {
  std::uint32_t Low = 0;
  std::uint32_t High = 0;

  constexpr std::uint64_t Value() const { return (std::uint64_t{High} << 32) | Low; }
  static constexpr FileTime FromValue(std::uint64_t v) {
    return FileTime{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  }
  friend constexpr bool operator==(const FileTime&, const FileTime&) = default;
};

// A FILETIME counts 100 ns units: this many in a second.
inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 (FILETIME zero) to 1970-01-01 (the Unix epoch).
inline constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
// 1970-01-01 00:00:00 as a FILETIME value.
inline constexpr std::uint64_t kFileTimeOf1970 = kSecondsFrom1601To1970 * kFileTimeTicksPerSecond;

constexpr bool IsZeroFileTime(const FileTime& t) { return t.Low == 0 && t.High == 0; }

// Calendar fields of a FILETIME, taken as it stands (no time-zone change).
struct CalendarTime {
  std::uint32_t Year, Month, Day, Hour, Minute, Second;
};
CalendarTime FileTimeToCalendar(const FileTime& t);
