// Where an archive's bytes come from when they are not a file the reader
// opens itself: a caller's read and seek functions, a buffer, ...
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class ArchiveByteSource {
 public:
  virtual ~ArchiveByteSource() = default;
  // The total length of the archive.
  virtual bool Length(std::uint64_t& length) = 0;
  virtual bool Seek(std::uint64_t position) = 0;
  // True only when the whole buffer was filled.
  virtual bool Read(std::span<std::uint8_t> buffer) = 0;
  // Whether `name` names the file the bytes come from (false when they come
  // from none), so that extraction never replaces the archive it reads.
  virtual bool IsFileNamed(std::string_view /*name*/) const { return false; }
};
