// An opened directory that extraction creates files in. The directory the
// user named (the output directory, or the directory of a name typed at the
// overwrite question) is opened as it stands, links and all; below it, every
// level that comes from an archive is entered one component at a time and
// never through a symbolic link, so that a link planted in the tree (or by
// an earlier item) cannot carry a file elsewhere. On Windows, where files are
// named by path, every level opened stays open until the handle is closed,
// so that none of them can be renamed or removed meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DirectoryHandle {
 public:
  // What entering one level found.
  enum class Step {
    Entered,       // an existing directory
    Created,       // missing, created now, and entered
    SymbolicLink,  // a symbolic link (or other reparse point): not entered
    Failed,        // a file, no permission, ...: not entered
  };

  DirectoryHandle() = default;
  ~DirectoryHandle() { Close(); }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  // Opens a directory the user named; "" is the current directory. False
  // when it cannot be opened (the handle is then closed).
  bool Open(std::string_view path);
  // Goes down into `name`, one path component from an archive, creating it
  // when it is missing. Only Entered and Created move the handle; otherwise
  // it stays where it was.
  Step Enter(std::string_view name);
  void Close();
  bool IsOpen() const { return Handle != kNoHandle; }

  // For the backend: the POSIX descriptor, or (Windows) the handle of the
  // directory and its path, by which its files are named.
  std::intptr_t NativeHandle() const { return Handle; }
  const std::string& NativePath() const { return Path; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t Handle = kNoHandle;
  std::string Path;
  std::vector<std::intptr_t> Above;  // Windows: the levels above, held open
};
