/*
 * Sorts a stored name into the first fault that bars it as an extraction path, and turns such a
 * fault into text. FindItemPathFault holds the rules and IsSafeItemPath rests on it, so the two
 * cannot disagree. The text functions work from the fault alone and never see the name.
 */
#include "archive/SafeItemPath.h"

#include <cstddef>

#include "common/PathSeparators.h"

namespace {

// Compares whole components, so "a/../b" is caught while "a..b" passes. For "a/.." the components
// are [0,1) and [2,4), and the second one matches.
bool HasParentComponent(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

ItemPathFault FindItemPathFault(std::string_view name) {
  // Must come first: front() and back() below need a non-empty name.
  if (name.empty()) return ItemPathFault::Empty;
  if (name.find(kNameBackslash) != std::string_view::npos) return ItemPathFault::Nul;
  if (IsPathSeparator(name.front())) return ItemPathFault::Absolute;
  // Tested before the general colon rule, or "C:x" would be reported as Colon; "ab:c" and "1:x" do
  // fall through to that rule.
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return ItemPathFault::DriveLetter;
  if (name.find(':') != std::string_view::npos) return ItemPathFault::Colon;
  if (HasParentComponent(name)) return ItemPathFault::ParentComponent;
  if (IsPathSeparator(name.back())) return ItemPathFault::NoFileName;
  return ItemPathFault::None;
}

bool IsSafeItemPath(std::string_view name) { return FindItemPathFault(name) == ItemPathFault::None; }

std::string_view ItemPathFaultReason(ItemPathFault fault) {
  switch (fault) {
    case ItemPathFault::None:
      return "";
    case ItemPathFault::Nul:
      return "'\\' separates directories in an archive";
    case ItemPathFault::DriveLetter:
    case ItemPathFault::Colon:
      return "':' is refused on extraction";
    case ItemPathFault::Empty:
    case ItemPathFault::Absolute:
    case ItemPathFault::ParentComponent:
    case ItemPathFault::NoFileName:
      break;
  }
  // Shared by the faults that break out of the switch.
  return "not a safe relative path";
}

std::string_view ItemPathFaultText(ItemPathFault fault) {
  switch (fault) {
    case ItemPathFault::None:
      return "";
    case ItemPathFault::Empty:
      return "empty name";
    case ItemPathFault::Nul:
      return "NUL in the name";
    case ItemPathFault::Absolute:
      return "absolute path";
    case ItemPathFault::DriveLetter:
      return "drive letter";
    case ItemPathFault::Colon:
      return "stream or drive colon";
    case ItemPathFault::ParentComponent:
      return "'..' in the path";
    case ItemPathFault::NoFileName:
      return "no file name";
  }
  return "refused";
}
