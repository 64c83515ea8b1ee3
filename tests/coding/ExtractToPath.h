// Extracts the reader's current item to a path, as the tests of the item
// pipeline name their output: the directory is the path's own, as it stands,
// and a file already there is replaced.
#pragma once

#include <string>
#include <string_view>

#include "coding/ItemExtractor.h"
#include "coding/ItemTarget.h"
#include "common/CommandResult.h"
#include "platform/File.h"

class ReplacingTargetHooks : public ItemTargetHooks {
 public:
  Answer OnTaken(std::string&) override { return Answer::Replace; }
};

inline CommandResult ExtractItemTo(ItemExtractor& extractor, std::string_view path) {
  const std::string_view name = GetFileNamePart(path);
  ReplacingTargetHooks hooks;
  ItemTarget target;
  target.Prepare(name, path.substr(0, path.size() - name.size()), hooks);
  return extractor.ExtractItem(target);
}
