// Where an archive's bytes go when they do not go to a file the writer
// creates itself: a caller's write, seek and truncate functions, ... The
// writer reserves each item's header space, writes the packed data behind
// it and goes back for the header, so the sink must be able to seek; it cuts
// back what a rejected method of the chain wrote.
#pragma once

#include <cstdint>
#include <span>

class ArchiveByteSink {
 public:
  virtual ~ArchiveByteSink() = default;
  // Each true only when done whole.
  virtual bool Seek(std::uint64_t position) = 0;
  virtual bool Write(std::span<const std::uint8_t> buffer) = 0;
  // Cuts everything from `length` on; the position is left unspecified.
  virtual bool TruncateAt(std::uint64_t length) = 0;
};
