// Calendar fields of a FILETIME: days since 1601-01-01 are turned into a
// proleptic Gregorian date with the civil-from-days method (eras of 400
// years, 146097 days, counted from a March-based year so that the leap day
// comes last).

#include "platform/FileTime.h"

CalendarTime FileTimeToCalendar(const FileTime& t) {
  const std::uint64_t seconds = t.Value() / kFileTimeTicksPerSecond;
  const std::uint64_t secondOfDay = seconds % 86400;
  // 1601-01-01 is day 0 here; shift to 0000-03-01, which is 584694 days
  // earlier, so that every day count is non-negative.
  const std::uint64_t days = seconds / 86400 + 584694;
  const std::uint64_t era = days / 146097;
  const std::uint64_t dayOfEra = days - era * 146097;
  const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::uint64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::uint64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return CalendarTime{static_cast<std::uint32_t>(year),
                      static_cast<std::uint32_t>(month),
                      static_cast<std::uint32_t>(day),
                      static_cast<std::uint32_t>(secondOfDay / 3600),
                      static_cast<std::uint32_t>(secondOfDay / 60 % 60),
                      static_cast<std::uint32_t>(secondOfDay % 60)};
}
