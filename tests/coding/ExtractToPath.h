// Extracts the reader's current item to a path, as the tests of the item
// pipeline name their output: the directory is the path's own, as it stands.
#pragma once

#include <string_view>

#include "coding/ItemExtractor.h"
#include "common/CommandResult.h"
#include "platform/DirectoryHandle.h"
#include "platform/File.h"

inline CommandResult ExtractItemTo(ItemExtractor& extractor, std::string_view path) {
  const std::string_view name = GetFileNamePart(path);
  DirectoryHandle directory;
  directory.Open(path.substr(0, path.size() - name.size()));
  return extractor.ExtractItem(directory, name, path);
}
