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

// The name with every '/' made a '\', the form of the scan's relative paths.
inline std::string WithBackslashes(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}
