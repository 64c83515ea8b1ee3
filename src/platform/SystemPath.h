// Paths that come from outside the program already spelled as the operating
// system spells them (a library caller's archive, source and destination
// paths): they name exactly the file the system would open for them, and are
// never read by the program's separator rule. On POSIX only '/' separates
// there, and a '\' is a byte of a file's name.
#pragma once

#include <string>
#include <string_view>

// The program's name for a system path, which the file functions take and
// turn back into that same path: on POSIX each '\' becomes kNameBackslash
// (common/PathSeparators.h); on Windows, where '\' and '/' both separate, the
// path is already the program's name.
std::string NameOfSystemPath(std::string_view path);
