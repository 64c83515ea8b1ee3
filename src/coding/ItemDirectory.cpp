/*
 * Makes the output directory by path, then walks the caller's single handle down from it, one
 * level per separator, so that on success the handle stands at the directory for the last
 * component. That component is never entered, because only a separator ends a level: for out\a\f
 * with itemStart 4, just a is entered.
 */
#include "coding/ItemDirectory.h"

#include "common/PathSeparators.h"
#include "platform/File.h"

ItemDirectory OpenItemDirectory(const std::string& path, std::size_t itemStart, DirectoryHandle& directory,
                                const std::function<void(const std::string&)>& onCreated) {
  for (std::size_t i = 1; i < itemStart; ++i) {
    if (!IsPathSeparator(path[i])) continue;
    const std::string level = path.substr(0, i);
    if (CreateDirectory(level)) onCreated(level);
  }
  if (!directory.Open(std::string_view(path).substr(0, itemStart))) return ItemDirectory::Blocked;
  std::size_t start = itemStart;
  for (std::size_t i = itemStart; i < path.size(); ++i) {
    if (!IsPathSeparator(path[i])) continue;
    const std::string_view level = std::string_view(path).substr(start, i - start);
    start = i + 1;
    // Doubled separators, as in a\\b, give an empty level, which names no directory.
    if (level.empty()) continue;
    switch (directory.Enter(level)) {
      case DirectoryHandle::Step::Created:
        onCreated(path.substr(0, i));
        break;
      case DirectoryHandle::Step::Entered:
        break;
      case DirectoryHandle::Step::SymbolicLink:
        return ItemDirectory::SymbolicLink;
      case DirectoryHandle::Step::Failed:
        directory.Close();
        return ItemDirectory::Blocked;
    }
  }
  return ItemDirectory::Open;
}
