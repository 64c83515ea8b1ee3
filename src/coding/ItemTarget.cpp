/*
 * Turns an item's stored name into the place where its file is to be created. Prepare checks the
 * name, joins it to the output directory, checks the length, has the directory levels opened and
 * only then asks the hooks about an existing file, so a bad name is refused before anything is
 * made. A refusal leaves its reason in RefusedFor, and the result stands until the next Prepare.
 */
#include "coding/ItemTarget.h"

#include "archive/SafeItemPath.h"
#include "common/PathSeparators.h"
#include "platform/ExtractedFile.h"
#include "platform/File.h"
#include "platform/LevelName.h"

namespace {

// The name goes in last and unchanged, because Prepare finds the end of the directory part by
// subtracting its length. An empty directory gets no separator, so the path stays relative.
std::string JoinOutputPath(std::string_view outputDirectory, std::string_view name) {
  std::string path(outputDirectory);
  if (!path.empty() && !IsPathSeparator(path.back())) path += '\\';
  path += name;
  return path;
}

// Whether the output path stays within the limits: the system's for a whole
// path, and kMaxPathLevels levels of at most kMaxLevelBytes bytes each.
bool FitsLimits(std::string_view path) {
  if (!FitsPathLimit(path)) return false;
  std::size_t levels = 0;
  std::size_t start = 0;
  // Runs one step past the end, so the last level is measured too although no separator follows
  // it.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    if (i - start > kMaxLevelBytes) return false;
    // Empty levels are not counted: two separators in a row between a and b still give two levels.
    // The 255th level passes, the 256th is refused.
    if (i > start && ++levels > kMaxPathLevels) return false;
    start = i + 1;
  }
  return true;
}

// The first fault of a level of `name` that this system cannot name.
LevelNameFault FindLevelNameFault(std::string_view name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    if (const LevelNameFault fault = CheckLevelName(name.substr(start, i - start)); fault != LevelNameFault::None)
      return fault;
    start = i + 1;
  }
  return LevelNameFault::None;
}

TargetRefusal RefusalFor(LevelNameFault fault) {
  switch (fault) {
    case LevelNameFault::DeviceName:
      return TargetRefusal::DeviceName;
    case LevelNameFault::TrailingDotOrSpace:
      return TargetRefusal::TrailingDotOrSpace;
    case LevelNameFault::ReservedCharacter:
    case LevelNameFault::None:
      break;
  }
  return TargetRefusal::ReservedCharacter;
}

// The directory part of a name the user typed, as it stands.
std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, path.size() - GetFileNamePart(path).size());
}

}  // namespace

std::string_view RefusalReason(TargetRefusal refusal) {
  switch (refusal) {
    case TargetRefusal::UnsafeName:
      return "not a safe relative path";
    case TargetRefusal::SymbolicLink:
      return "path goes through a symbolic link";
    case TargetRefusal::NameTooLong:
      return "name too long";
    case TargetRefusal::DeviceName:
      return "names a device";
    case TargetRefusal::TrailingDotOrSpace:
      return "ends in a dot or a space";
    case TargetRefusal::ReservedCharacter:
      return "holds a character no file name may hold";
  }
  return "refused";
}

bool ItemTargetHooks::IsTaken(std::string_view path) { return PathExists(path); }

ItemTarget::Outcome ItemTarget::Prepare(std::string_view name, std::string_view outputDirectory,
                                        ItemTargetHooks& hooks) {
  return Prepare(name, outputDirectory, hooks, Own);
}

ItemTarget::Outcome ItemTarget::Prepare(std::string_view name, std::string_view outputDirectory, ItemTargetHooks& hooks,
                                        ItemDirectories& directories) {
  // Forgets the item before, so that a refusal cannot leave its directory or path behind.
  Kept = nullptr;
  Typed.Close();
  Output.clear();
  TargetPath.clear();
  if (!IsSafeItemPath(name)) {
    RefusedFor = TargetRefusal::UnsafeName;
    return Outcome::Refused;
  }
  if (const LevelNameFault fault = FindLevelNameFault(name); fault != LevelNameFault::None) {
    RefusedFor = RefusalFor(fault);
    return Outcome::Refused;
  }
  Output = JoinOutputPath(outputDirectory, name);
  if (!FitsLimits(Output)) {
    Output.clear();
    RefusedFor = TargetRefusal::NameTooLong;
    return Outcome::Refused;
  }
  const auto created = [&hooks](const std::string& level) { hooks.OnDirectoryCreated(level); };
  // For out and a\b.txt the output is 11 characters and the name 7, so the name's levels begin at
  // 4.
  if (directories.Open(Output, Output.size() - name.size(), created) == ItemDirectory::SymbolicLink) {
    RefusedFor = TargetRefusal::SymbolicLink;
    return Outcome::Refused;
  }
  Kept = &directories;
  TargetPath = Output;
  // A new name is looked up again, so the loop ends with a free name, Replace or Skip.
  while (hooks.IsTaken(TargetPath)) {
    const ItemTargetHooks::Answer answer = hooks.OnTaken(TargetPath);
    if (answer == ItemTargetHooks::Answer::Replace) break;
    if (answer == ItemTargetHooks::Answer::Skip) return Outcome::Skipped;
  }
  if (TargetPath != Output) {
    // Directory prefers Kept, so it must be null for the typed directory to be used.
    Kept = nullptr;
    Typed.Open(DirectoryPart(TargetPath));
  }
  return Outcome::Ready;
}

std::string_view ItemTarget::FileName() const { return GetFileNamePart(TargetPath); }
