#include "archive/SafeItemPath.h"

#include <cstddef>

#include "common/PathSeparators.h"

bool IsSafeItemPath(std::string_view name) {
  if (name.empty() || IsPathSeparator(name.front()) || IsPathSeparator(name.back())) return false;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}
