/*
 * Splits a stored name in one pass into views that point into the caller's characters, so the
 * result holds only as long as those do.
 */
#include "mount/MountedName.h"

#include "archive/SafeItemPath.h"
#include "common/ConsoleName.h"
#include "common/PathSeparators.h"

std::optional<std::vector<std::string_view>> MountedPath(std::string_view storedName) {
  if (!IsSafeItemPath(storedName) || ConsoleName(storedName) != storedName) return std::nullopt;
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // Runs one step past the end, so that the last component is closed like the others.
  for (std::size_t i = 0; i <= storedName.size(); ++i) {
    if (i < storedName.size() && !IsPathSeparator(storedName[i])) continue;
    const std::string_view component = storedName.substr(start, i - start);
    start = i + 1;
    if (component.size() > kMaxComponentBytes) return std::nullopt;
    const bool last = i == storedName.size();
    if (component == "." && last) return std::nullopt;
    if (component.empty() || component == ".") continue;
    components.push_back(component);
  }
  return components;
}
