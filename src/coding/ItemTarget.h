// Where an extracted item's file goes, for every front end that extracts to
// a directory: the stored name checked, the output path built below the
// output directory, the directory levels of the name made and entered
// without following a link, and the decision about a file that already has
// the name. The front end adds only its face: the reports of created
// directories and the answer about an existing file (the program asks its
// console questions, the library answers from its flags).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "coding/ItemDirectories.h"
#include "platform/DirectoryHandle.h"

// Why an item's name gives no target; the item is skipped.
enum class TargetRefusal {
  UnsafeName,    // absolute, a drive or stream colon, a '..' component, a NUL
  SymbolicLink,  // a directory level of the name is a symbolic link
  NameTooLong,   // the output path beyond the system's path limit, more than
                 // kMaxPathLevels levels, or a level longer than kMaxLevelBytes
  // A level that names no file of its own on this system (platform/LevelName.h,
  // Windows only): a device name, a trailing dot or space, a character no name
  // may hold.
  DeviceName,
  TrailingDotOrSpace,
  ReservedCharacter,
};

// The deepest output path an item is given, in levels (the output
// directory's and the name's), and the longest level in bytes (the file
// systems' own limit, NAME_MAX).
inline constexpr std::size_t kMaxPathLevels = 255;
inline constexpr std::size_t kMaxLevelBytes = 255;

// The reason as it follows the name in "Skipping <name>: <reason>" and in
// the library's messages.
std::string_view RefusalReason(TargetRefusal refusal);

// What a front end adds to the preparation of a target.
class ItemTargetHooks {
 public:
  enum class Answer {
    Replace,  // the existing file is replaced once the item has been decoded and checked
    Skip,     // the item is not extracted
    NewName,  // the item goes to the name the hook wrote into `path` (looked at again)
  };

  virtual ~ItemTargetHooks() = default;
  // A directory level was made for the item: the path up to it.
  virtual void OnDirectoryCreated(const std::string& /*path*/) {}
  // Whether a file stands at `path`: the exact name, by default.
  virtual bool IsTaken(std::string_view path);
  // A file stands at `path`; may throw to end the work.
  virtual Answer OnTaken(std::string& path) = 0;
};

class ItemTarget {
 public:
  enum class Outcome { Ready, Refused, Skipped };

  ItemTarget() = default;
  ItemTarget(const ItemTarget&) = delete;
  ItemTarget& operator=(const ItemTarget&) = delete;

  // Prepares the target of an item to be extracted under `name` (the stored
  // name, or its last component) below `outputDirectory` ("" for the
  // current directory; a '\' is put between them where the directory does
  // not end in a separator). An unsafe name, one with a level this system
  // cannot name, or one whose output path is too long, is refused before
  // anything is made. The output directory's own
  // levels are made by path as the user named them, links and all; the
  // levels of the name are entered one at a time and never through a link.
  // A directory that cannot be made or entered (a file in the way, no
  // permission) leaves the target Ready but without an open directory, so
  // that the file's creation fails with its own error. A name typed at the
  // overwrite question is taken as the user typed it: its directory is
  // opened as it stands, none is made.
  Outcome Prepare(std::string_view name, std::string_view outputDirectory, ItemTargetHooks& hooks);
  // The same with the directories kept by the caller from item to item
  // (ItemDirectories.h), which must outlive this target's use and serve no
  // other target meanwhile.
  Outcome Prepare(std::string_view name, std::string_view outputDirectory, ItemTargetHooks& hooks,
                  ItemDirectories& directories);

  TargetRefusal Refusal() const { return RefusedFor; }
  // The directory the file is made in, and the file's own name there.
  const DirectoryHandle& Directory() const { return Kept != nullptr ? Kept->Directory() : Typed; }
  std::string_view FileName() const;
  // The target as messages name it: the output path, or the name typed.
  const std::string& Path() const { return TargetPath; }
  // Where the item's name put it (differs from Path() after a new name).
  const std::string& OutputPath() const { return Output; }

 private:
  ItemDirectories Own;                    // for a target prepared on its own
  const ItemDirectories* Kept = nullptr;  // where the item's name put it
  DirectoryHandle Typed;                  // the directory of a name typed
  std::string Output;
  std::string TargetPath;
  TargetRefusal RefusedFor = TargetRefusal::UnsafeName;
};
