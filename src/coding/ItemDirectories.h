// The directories that extracted items' files are created in, kept from one
// item to the next: every level of an item's output path but its last
// component, created where missing.
//
// The output directory's own levels are made by path, as the user named
// them, links and all, and the directory is opened once; the levels that
// come from the items' names are entered one at a time below it and never
// through a symbolic link. The levels of the last item's directory stay
// open, each a handle of its own opened below the one above, so the next
// item in the same directory needs no system call for it, and one in
// another directory goes up to the level the two share and enters only the
// levels below that. A level this run has made or entered is opened at once
// when an item comes back to it, without a mkdir that would fail.
//
// A held level is the directory that was entered, not its name: should
// another program rename a held level and put a link at its name between two
// items, the next item's file still goes into the directory entered, never
// through the link. At most kMaxPathLevels + 1 handles are open at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/DirectoryHandle.h"

enum class ItemDirectory { Open, SymbolicLink, Blocked };

class ItemDirectories {
 public:
  using CreatedHook = std::function<void(const std::string&)>;

  ItemDirectories() = default;
  ItemDirectories(const ItemDirectories&) = delete;
  ItemDirectories& operator=(const ItemDirectories&) = delete;

  // Opens the directory of the output path `path`, whose levels before
  // `itemStart` are the output directory's. `onCreated` hears of each level
  // created (the path up to it). Blocked (a file in the way, no permission)
  // leaves Directory() closed, so that the file's creation fails with its
  // own error.
  ItemDirectory Open(const std::string& path, std::size_t itemStart, const CreatedHook& onCreated);
  // The directory the last Open gave as Open; closed after any other outcome.
  const DirectoryHandle& Directory() const;

 private:
  void Reset(std::string_view outputDirectory);

  std::string OutputPath;  // the output directory as the user named it
  DirectoryHandle Output;
  // The levels below Output of the last directory opened, outermost first.
  std::vector<std::string> Names;
  std::vector<std::unique_ptr<DirectoryHandle>> Levels;
  // The item levels this run made or entered ('\'-joined below the output
  // directory).
  std::unordered_set<std::string> Seen;
  bool Ready = false;      // Directory() is the last level (or Output)
  DirectoryHandle Closed;  // Directory() after a failure
};
