// The 8.3-style wildcard rule: '?' matches one character, '*' runs to the next
// dot of the name, ASCII letters compare case-insensitively.
#pragma once

#include <string_view>

bool MatchMask(std::string_view mask, std::string_view name);
