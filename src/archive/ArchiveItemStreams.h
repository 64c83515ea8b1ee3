// The streams that connect the current item's packed data to the coders,
// un-garbling on the way in and garbling (and counting) on the way out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "streams/Stream.h"

class ArchiveItemInStream : public InStream {
 public:
  explicit ArchiveItemInStream(ArchiveReader& reader) : Reader(reader) { Reader.ResetGarblePosition(); }
  void Read(std::span<std::uint8_t> buffer) override { Reader.ReadPacked(buffer); }

 private:
  ArchiveReader& Reader;
};

class ArchiveItemOutStream : public OutStream {
 public:
  explicit ArchiveItemOutStream(ArchiveWriter& writer);
  // Garbles a copy: the caller's bytes stay as they were.
  void Write(std::span<const std::uint8_t> buffer) override;
  // Starts the next attempt of the method chain: count 0, password from its
  // first byte again.
  void Reset();
  std::uint32_t Count() const { return ByteCount; }

 private:
  ArchiveWriter& Writer;
  std::uint32_t ByteCount = 0;
  std::vector<std::uint8_t> Scratch;
};
