#include "archive/SafeItemPath.h"

#include <cstddef>

#include "common/PathSeparators.h"

ItemPathFault FindItemPathFault(std::string_view name) {
  if (name.empty() || IsPathSeparator(name.front()) || IsPathSeparator(name.back())) return ItemPathFault::Other;
  if (name.find(kNameBackslash) != std::string_view::npos) return ItemPathFault::NameBackslash;
  if (name.find(':') != std::string_view::npos) return ItemPathFault::Colon;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return ItemPathFault::Other;
    start = end + 1;
  }
  return ItemPathFault::None;
}

bool IsSafeItemPath(std::string_view name) { return FindItemPathFault(name) == ItemPathFault::None; }

std::string_view ItemPathFaultReason(ItemPathFault fault) {
  switch (fault) {
    case ItemPathFault::None:
      break;
    case ItemPathFault::NameBackslash:
      return "'\\' separates directories in an archive";
    case ItemPathFault::Colon:
      return "':' is refused on extraction";
    case ItemPathFault::Other:
      return "not a safe relative path";
  }
  return "";
}
