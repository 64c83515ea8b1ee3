/*
 * Matches each item's path against the chain of handles left by the previous item, keeps the
 * levels both share and opens the rest, each below the one before. Names and Levels are cut and
 * grown together, so one index means the same level in both. Directory() returns a reference to
 * the innermost handle, which a later Open may close.
 */
#include "coding/ItemDirectories.h"

#include "common/PathSeparators.h"
#include "platform/File.h"

void ItemDirectories::Reset(std::string_view outputDirectory) {
  Levels.clear();
  Names.clear();
  Seen.clear();
  Output.Close();
  OutputPath = outputDirectory;
}

ItemDirectory ItemDirectories::Open(const std::string& path, std::size_t itemStart, const CreatedHook& onCreated) {
  // Early returns leave this false, so Directory() gives Closed even while levels stay held for
  // the next item.
  Ready = false;
  const std::string_view outputDirectory = std::string_view(path).substr(0, itemStart);
  // Made and opened once a run, while it stays open; retried by every item
  // until then (a later item may find the way free).
  if (!Output.IsOpen() || outputDirectory != OutputPath) {
    Reset(outputDirectory);
    for (std::size_t i = 1; i < itemStart; ++i) {
      if (!IsPathSeparator(path[i])) continue;
      const std::string level = path.substr(0, i);
      if (CreateDirectory(level)) onCreated(level);
    }
    if (!Output.Open(outputDirectory)) return ItemDirectory::Blocked;
  }
  std::size_t depth = 0;  // levels of this path entered so far
  std::string seen;       // the levels up to here, for Seen
  std::size_t start = itemStart;
  for (std::size_t i = itemStart; i < path.size(); ++i) {
    if (!IsPathSeparator(path[i])) continue;
    const std::string_view level = std::string_view(path).substr(start, i - start);
    start = i + 1;
    if (level.empty()) continue;
    if (!seen.empty()) seen += '\\';
    seen += level;
    if (depth < Names.size() && Names[depth] == level) {
      ++depth;  // held from an earlier item
      continue;
    }
    // With a\b held, the path a\x\f matches only a, so depth is 1: b is dropped here and x is
    // opened below a.
    Names.resize(depth);
    Levels.resize(depth);
    const DirectoryHandle& above = depth == 0 ? Output : *Levels.back();
    auto below = std::make_unique<DirectoryHandle>();
    switch (below->OpenBelow(above, level, Seen.count(seen) != 0)) {
      case DirectoryHandle::Step::Created:
        onCreated(path.substr(0, i));
        break;
      case DirectoryHandle::Step::Entered:
        break;
      case DirectoryHandle::Step::SymbolicLink:
        return ItemDirectory::SymbolicLink;
      case DirectoryHandle::Step::Failed:
        return ItemDirectory::Blocked;
    }
    Seen.insert(seen);
    Names.emplace_back(level);
    Levels.push_back(std::move(below));
    ++depth;
  }
  // A shallower path can end with deeper levels still held: after a\b, the path a\f stops at depth
  // 1, and b must go or Directory() would return it.
  Names.resize(depth);
  Levels.resize(depth);
  Ready = true;
  return ItemDirectory::Open;
}

const DirectoryHandle& ItemDirectories::Directory() const {
  if (!Ready) return Closed;
  return Levels.empty() ? Output : *Levels.back();
}
