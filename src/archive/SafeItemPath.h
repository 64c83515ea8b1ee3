// Which stored names may be used as paths when an item is extracted, and so
// which names "a" and the library's writer may store: a name that extraction
// would refuse is never written, so what is stored can always be restored.
#pragma once

#include <string_view>

// Why a name may not be used as a path, in the order they are looked for (a
// name with several faults is refused for the first).
enum class ItemPathFault {
  None,
  Empty,            // no name at all
  Nul,              // a NUL byte: inside the program, a '\' of a file's own name (common/PathSeparators.h)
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
bool IsSafeItemPath(std::string_view name);

// The reason as it follows a name in "Skipping <name>: <reason>" when "a"
// leaves a file out, and in the library's refusals: what the user can do
// about a file's name.
std::string_view ItemPathFaultReason(ItemPathFault fault);
// The fault of a stored name in a few words ("absolute path", "'..' in the
// path", ...), for zoq_check_name and the pages that show items; "" for None.
std::string_view ItemPathFaultText(ItemPathFault fault);
