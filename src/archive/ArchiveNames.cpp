#include "archive/ArchiveNames.h"
#include "common/PathSeparators.h"

namespace {

// Start of the last component: behind the last separator, or behind a drive
// prefix "X:".
std::size_t LastComponentStart(std::string_view path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  if (separator != std::string_view::npos) {
    return separator + 1;
  }
  return (path.size() >= 2 && path[1] == ':') ? 2 : 0;
}

// Offset of the extension's point, or the length when there is none.
std::size_t ExtensionStart(std::string_view path) {
  const std::size_t start = LastComponentStart(path);
  const std::size_t point = path.rfind('.');
  return (point == std::string_view::npos || point < start) ? path.size() : point;
}

}  // namespace

std::string_view GetExtension(std::string_view path) { return path.substr(ExtensionStart(path)); }

std::string BuildArchiveName(std::string_view typed) {
  std::string name(typed);
  if (GetExtension(typed).empty()) {
    name += kDefaultArchiveExtension;
  }
  return name;
}

std::string BuildTemporaryName(std::string_view archiveName) {
  std::string name(archiveName.substr(0, ExtensionStart(archiveName)));
  name += kTemporaryExtension;
  return name;
}

bool HasTemporaryExtension(std::string_view archiveName) { return GetExtension(archiveName) == kTemporaryExtension; }
