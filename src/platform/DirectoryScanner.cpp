// The walk keeps one Level per directory being listed, the root (the current
// directory) at the bottom. Invariant between calls: the top level's Index
// stands on the entry last yielded; every level below stands on the
// directory entry that the level above it lists. A subdirectory is entered as
// soon as its entry comes up (pre-order), and its parent goes on behind it
// once it is exhausted.

#include "platform/DirectoryScanner.h"

#include "platform/File.h"

namespace {

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory).append(1, '\\').append(name);
  return path;
}

void ToLocal(const FileTime& utc, FileTime& out) {
  if (!UtcToLocalFileTime(utc, out)) out = FileTime{};
}

}  // namespace

DirectoryScanner::DirectoryScanner(const MaskList& masks, bool recurse, std::uint32_t skipAttributes)
    : Masks(masks), SkipAttributes(recurse ? skipAttributes : skipAttributes | kAttributeDirectory) {}

std::uint16_t DirectoryScanner::Next() {
  if (Done) return 1;
  if (!Started) {
    Started = true;
    Levels.emplace_back();
    // A directory that cannot be searched is walked as an empty one.
    ListDirectory("", Levels.back().Entries);
  } else {
    ++Levels.back().Index;
  }
  for (;;) {
    Level& top = Levels.back();
    if (top.Index >= top.Entries.size()) {
      if (Levels.size() == 1) {
        Done = true;
        return 1;
      }
      Levels.pop_back();
      ++Levels.back().Index;
      continue;
    }
    const DirectoryEntry& entry = top.Entries[top.Index];
    if ((entry.Attributes & (SkipAttributes | kAttributeLink)) != 0) {
      ++top.Index;
      continue;
    }
    if ((entry.Attributes & kAttributeDirectory) != 0) {
      std::string directory = JoinPath(top.Directory, entry.Name);
      Level sub;  // `top` must not be used once the stack grows
      sub.Directory = std::move(directory);
      ListDirectory(sub.Directory, sub.Entries);
      Levels.push_back(std::move(sub));
      continue;
    }
    // The identity test catches the archive and its temporary file under any
    // spelling of their names; the name test keeps the byte-for-byte rule.
    if (Masks.MatchesAny(entry.Name) && !Masks.IsExcludedId(entry.Id)) {
      Path = JoinPath(top.Directory, entry.Name);
      if (Masks.IsNotExcluded(Path)) return 0;
    }
    ++top.Index;
  }
}

void DirectoryScanner::GetCreationTime(FileTime& out) const { ToLocal(Current().CreationTime, out); }
void DirectoryScanner::GetLastAccessTime(FileTime& out) const { ToLocal(Current().LastAccessTime, out); }
void DirectoryScanner::GetLastWriteTime(FileTime& out) const { ToLocal(Current().LastWriteTime, out); }
