// Which stored names the mount shows, and as what path. A name is shown only
// where extraction would write it: below the mount, as a file. So names that
// extraction refuses (absolute, a drive or stream colon, a '..' component, a
// NUL, no file name), names with a byte that the console shows as '?' (a
// control byte, which no tool prints safely), and names whose components
// the system cannot hold (longer than 255 bytes, or a last component '.')
// are not shown. Empty and '.' directory levels are dropped, as the walk of
// extraction steps over them: "a\\.\\b" and "a\\\\b" both stand at a/b.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The longest component a directory entry may have (NAME_MAX).
inline constexpr std::size_t kMaxComponentBytes = 255;

// The components of the path the item stands at, or none when the name is
// not shown.
std::optional<std::vector<std::string_view>> MountedPath(std::string_view storedName);
