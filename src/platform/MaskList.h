// The file masks and the excluded names of a command line. Masks select by a
// file's bare name; excluded names are whole relative paths, compared byte for
// byte; excluded identities catch the archive under any other spelling.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileId.h"
#include "platform/MatchMask.h"

class MaskList {
 public:
  void AddMask(std::string mask) { Masks.push_back(std::move(mask)); }
  void AddExcludedName(std::string name) { ExcludedNames.push_back(std::move(name)); }
  void AddExcludedId(const FileId& id) { ExcludedIds.push_back(id); }

  bool MatchesAny(std::string_view name) const {
    return std::any_of(Masks.begin(), Masks.end(), [&](const std::string& mask) { return MatchMask(mask, name); });
  }
  bool IsNotExcluded(std::string_view path) const {
    return std::find(ExcludedNames.begin(), ExcludedNames.end(), path) == ExcludedNames.end();
  }
  bool IsExcludedId(const FileId& id) const {
    return std::find(ExcludedIds.begin(), ExcludedIds.end(), id) != ExcludedIds.end();
  }

 private:
  std::vector<std::string> Masks;
  std::vector<std::string> ExcludedNames;
  std::vector<FileId> ExcludedIds;
};
