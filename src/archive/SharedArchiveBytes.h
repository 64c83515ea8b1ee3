// The bytes of one open archive, shared by everything that reads it: the
// archive reader walking the headers, and any number of item readers, each on
// a thread of its own, reading the packed data at offsets of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "archive/ArchiveByteSource.h"
#include "platform/File.h"

class SharedArchiveBytes : public ArchiveByteSource {
 public:
  // Fills the whole buffer from `position`. Safe to call from several
  // threads at once; false when the archive ends first or a read fails.
  virtual bool ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) = 0;

  // The archive reader's own walk, a position of its own on top of ReadAt: it
  // never moves what another reader reads. One thread at a time.
  bool Seek(std::uint64_t position) final {
    Cursor = position;
    return true;
  }
  bool Read(std::span<std::uint8_t> buffer) final {
    if (!ReadAt(Cursor, buffer)) return false;
    Cursor += buffer.size();
    return true;
  }

 private:
  std::uint64_t Cursor = 0;
};

// An archive file, held open (with a shared lock) for as long as this object
// lives: a later rename over its name does not change what it reads.
class FileArchiveBytes : public SharedArchiveBytes {
 public:
  // False when the file cannot be opened for reading or another run holds it
  // alone.
  bool Open(std::string_view name) { return Archive.OpenRead(name, File::Lock::Shared); }
  bool Length(std::uint64_t& length) override { return Archive.GetLength(length); }
  bool ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) override {
    return Archive.ReadAt(position, buffer);
  }
  const File* HeldFile() const override { return &Archive; }

 private:
  File Archive;
};
