/*
 * Marks each '\' of a system path as kNameBackslash, which ToSystemName turns back.
 */
#include "platform/SystemPath.h"

#include "common/PathSeparators.h"

std::string NameOfSystemPath(std::string_view path) {
  std::string name(path);
  for (char& c : name) {
    if (c == '\\') c = kNameBackslash;
  }
  return name;
}
