// The bare name of a path. Both '\' (the program's separator) and '/' (what
// a user types on this system) end a directory part.

#include "platform/File.h"

#include "common/PathSeparators.h"

std::string_view GetFileNamePart(std::string_view path) {
  const std::size_t last = path.find_last_of(kPathSeparators);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}
