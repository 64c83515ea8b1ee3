/*
 * Makes a uniquely named directory under the system's temporary path and, on destruction, adds
 * owner rights to the entries inside before deleting the tree.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zoq32-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp replaced the X's inside pattern itself, so it now holds the real name.
  Root = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and directories must not survive the test.
  for (auto it = std::filesystem::recursive_directory_iterator(Root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(Root, ec);
}
