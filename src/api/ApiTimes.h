// Item times between the archive's FILETIME (local time, 100 ns since 1601)
// and Unix seconds (UTC). 0 stands for "no time" on both sides.
#pragma once

#include <cstdint>

#include "platform/FileTime.h"

std::int64_t LocalFileTimeToUnix(const FileTime& local);
FileTime UnixToLocalFileTime(std::int64_t seconds);
