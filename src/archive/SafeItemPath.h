// Which stored names may be used as paths when an item is extracted.
#pragma once

#include <string_view>

// A stored name is used as a path only when it stays below the output
// directory: no leading separator, no drive or stream colon, no '..'
// component, no NUL, and a last component that names a file. Both separators
// count, since the file systems here take '/' as well.
bool IsSafeItemPath(std::string_view name);
