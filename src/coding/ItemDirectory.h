// The directory an extracted item's file is created in: every level of the
// output path but its last component, created where missing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/DirectoryHandle.h"

enum class ItemDirectory { Open, SymbolicLink, Blocked };

// The output directory's own levels (before `itemStart`) are made by path,
// as the user named them, links and all; the levels that come from the
// item's name are entered one at a time from there and never through a
// symbolic link. `onCreated` hears of each level created (the path up to
// it). Blocked (a file in the way, no permission) leaves the directory
// closed, so that the file's creation fails with its own error.
ItemDirectory OpenItemDirectory(const std::string& path, std::size_t itemStart, DirectoryHandle& directory,
                                const std::function<void(const std::string&)>& onCreated);
