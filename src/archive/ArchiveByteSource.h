// Where an archive's bytes come from when they are not a file the reader
// opens itself: a caller's read and seek functions, a buffer, ...
#pragma once

#include <cstdint>
#include <span>

class File;

class ArchiveByteSource {
 public:
  virtual ~ArchiveByteSource() = default;
  // The total length of the archive.
  virtual bool Length(std::uint64_t& length) = 0;
  virtual bool Seek(std::uint64_t position) = 0;
  // True only when the whole buffer was filled.
  virtual bool Read(std::span<std::uint8_t> buffer) = 0;
  // The file the bytes come from, held open; none for bytes of no file.
  virtual const File* HeldFile() const { return nullptr; }
};
