#include "coding/ItemTarget.h"

#include "archive/SafeItemPath.h"
#include "coding/ItemDirectory.h"
#include "common/PathSeparators.h"
#include "platform/File.h"

namespace {

std::string JoinOutputPath(std::string_view outputDirectory, std::string_view name) {
  std::string path(outputDirectory);
  if (!path.empty() && !IsPathSeparator(path.back())) path += '\\';
  path += name;
  return path;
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
  }
  return "refused";
}

bool ItemTargetHooks::IsTaken(std::string_view path) { return PathExists(path); }

ItemTarget::Outcome ItemTarget::Prepare(std::string_view name, std::string_view outputDirectory,
                                        ItemTargetHooks& hooks) {
  Opened.Close();
  Output.clear();
  TargetPath.clear();
  if (!IsSafeItemPath(name)) {
    RefusedFor = TargetRefusal::UnsafeName;
    return Outcome::Refused;
  }
  Output = JoinOutputPath(outputDirectory, name);
  const auto created = [&hooks](const std::string& level) { hooks.OnDirectoryCreated(level); };
  if (OpenItemDirectory(Output, Output.size() - name.size(), Opened, created) == ItemDirectory::SymbolicLink) {
    RefusedFor = TargetRefusal::SymbolicLink;
    return Outcome::Refused;
  }
  TargetPath = Output;
  while (hooks.IsTaken(TargetPath)) {
    const ItemTargetHooks::Answer answer = hooks.OnTaken(TargetPath);
    if (answer == ItemTargetHooks::Answer::Replace) break;
    if (answer == ItemTargetHooks::Answer::Skip) return Outcome::Skipped;
  }
  if (TargetPath != Output) Opened.Open(DirectoryPart(TargetPath));
  return Outcome::Ready;
}

std::string_view ItemTarget::FileName() const { return GetFileNamePart(TargetPath); }
