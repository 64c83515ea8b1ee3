// What an item, and a command over items, comes to when no error ended the
// run (those are thrown). The item pipeline gives Ok, CrcError or
// UnknownMethod for one item; a command passes the first failing item's
// result on, or tells the driver how it ended.
#pragma once

#include <cstdint>

enum CommandResult : std::int32_t {
  kResultOk = 0,
  kResultCrcError = 2,       // damaged data or a wrong password -> "CRC error", exit 4
  kResultArchiveEmpty = 3,   // delete kept nothing
  kResultUnknownMethod = 4,  // format version or method not supported -> "ERROR: unknown method", exit 2
  kResultNothingAdded = 5,   // create found no file
  kResultItemsSkipped = 6,   // x/e left unsafe items out -> exit 1
};
