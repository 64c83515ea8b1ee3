// Which stored names may be used as paths when an item is extracted.
#pragma once

#include <string_view>

// Why a stored name may not be used as a path, in the order they are looked
// for (a name with several faults is refused for the first).
enum class ItemPathFault {
  None,
  Empty,            // no name at all
  Nul,              // a NUL byte
  Absolute,         // a leading separator
  DriveLetter,      // a letter and a colon at the start
  Colon,            // a colon anywhere else: a drive or a stream
  ParentComponent,  // a '..' component
  NoFileName,       // a trailing separator: the last component names no file
};

// A stored name is used as a path only when it stays below the output
// directory: no leading separator, no drive or stream colon, no '..'
// component, no NUL, and a last component that names a file. Both separators
// count, since the file systems here take '/' as well.
ItemPathFault FindItemPathFault(std::string_view name);
inline bool IsSafeItemPath(std::string_view name) { return FindItemPathFault(name) == ItemPathFault::None; }

// The fault in a few words ("absolute path", "'..' in the path", ...); "" for
// None.
std::string_view ItemPathFaultText(ItemPathFault fault);
