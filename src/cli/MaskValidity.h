// Whether a command-line word (already upper-cased) can be a file mask: a bare
// name with wildcards, never a drive or directory part.
#pragma once

#include <string_view>

bool IsValidMask(std::string_view mask);
