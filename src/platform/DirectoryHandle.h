// An opened directory that extraction creates files in. The directory the
// user named (the output directory, or the directory of a name typed at the
// overwrite question) is opened as it stands, links and all; below it, every
// level that comes from an archive is entered one component at a time and
// never through a symbolic link, so that a link planted in the tree (or by
// an earlier item) cannot carry a file elsewhere. Each level is a handle of
// its own, opened below the handle of the level above, which its owner keeps
// open as long as it uses the level: on Windows, where files are named by
// path, an open level cannot be renamed or removed meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  // Opens `name`, one path component from an archive, below `parent` (which
  // stays as it is) as this handle, creating it when it is missing. With
  // `seenBefore` (the run has made or entered the level already, so it is
  // most likely there) it is opened first and made only when it has gone.
  // Only Entered and Created leave this handle open.
  Step OpenBelow(const DirectoryHandle& parent, std::string_view name, bool seenBefore);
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
};
