// The one rule for path separators inside the program: names use '\', and a
// '/' (typed on POSIX, or stored by another program) separates just the same.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kPathSeparators = "\\/";

constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

constexpr bool HasPathSeparator(std::string_view name) {
  return name.find_first_of(kPathSeparators) != std::string_view::npos;
}

// A '\' that is part of a file's own name (a POSIX name may hold one) cannot
// travel as itself inside the program, where every '\' separates
// directories. It travels as a NUL, the one byte that no file name can hold:
// the platform layer writes a NUL for it where a name comes from the system
// (a directory listing, a library caller's path) and gives the system the
// '\' back at the call. So every file has exactly one name inside the
// program, and the name rule of extraction, which refuses a NUL, keeps such
// a name out of archives.
inline constexpr char kNameBackslash = '\0';

// The name as a person reads it: each kNameBackslash shown as the '\' it
// stands for (for messages; the name itself keeps the NUL).
inline std::string WithNameBackslashes(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == kNameBackslash) c = '\\';
  }
  return result;
}

// The name with every '/' made a '\', the form of the scan's relative paths.
inline std::string WithBackslashes(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}
