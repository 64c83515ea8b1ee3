// The 8.3-style wildcard rule: '?' matches one character, '*' runs to the next
// dot of the name, ASCII letters compare case-insensitively; "*.*" matches
// every name.
#pragma once

#include <string_view>

inline constexpr std::string_view kEveryFileMask = "*.*";

bool MatchMask(std::string_view mask, std::string_view name);
