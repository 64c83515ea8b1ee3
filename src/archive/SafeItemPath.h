// Which stored names may be used as paths when an item is extracted, and so
// which names "a" and the library's writer may store: a name that extraction
// would refuse is never written, so what is stored can always be restored.
#pragma once

#include <string_view>

// A stored name is used as a path only when it stays below the output
// directory: no leading separator, no drive or stream colon, no '..'
// component, no NUL, and a last component that names a file. Both separators
// count, since the file systems here take '/' as well.
bool IsSafeItemPath(std::string_view name);

// What keeps a name from being a safe item path, the first one found.
enum class ItemPathFault {
  None,
  NameBackslash,  // a NUL: a '\' of a file's own name (common/PathSeparators.h)
  Colon,          // a drive or stream colon
  Other,          // empty, absolute, a '..' component, no file name at the end
};
ItemPathFault FindItemPathFault(std::string_view name);

// The reason as it follows a name in "Skipping <name>: <reason>" when "a"
// leaves a file out, and in the library's refusals.
std::string_view ItemPathFaultReason(ItemPathFault fault);
