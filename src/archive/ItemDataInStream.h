// One item's packed data, read from the shared bytes of its archive at
// offsets of its own (so that several items can be read at once), and
// un-garbled with the password from its first byte. It delivers what the
// archive reader's item stream delivers for the same item: the bytes the
// archive holds, then zeros for whatever a decoder asks beyond them (a cut
// archive, or more than the packed size), so damage shows the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "archive/SharedArchiveBytes.h"
#include "streams/PasswordGarbler.h"
#include "streams/Stream.h"

class ItemDataInStream : public InStream {
 public:
  // The packed data starts at `dataStart` and has `packedSize` bytes, of
  // which those before `archiveEnd` are in the archive.
  ItemDataInStream(SharedArchiveBytes& bytes, std::uint64_t dataStart, std::uint32_t packedSize,
                   std::uint64_t archiveEnd, std::string_view password);

  void Read(std::span<std::uint8_t> buffer) override;
  // Back to the first packed byte, the password from its first byte again.
  void Rewind();
  // A read of the archive failed (not merely ended): the item's data is
  // zeros from there on.
  bool ReadFailed() const { return Failed; }

 private:
  SharedArchiveBytes* Bytes;
  std::uint64_t DataStart;
  std::uint32_t PackedSize;
  std::uint64_t ArchiveEnd;
  PasswordGarbler Garbler;
  std::uint64_t Taken = 0;  // packed bytes delivered from the archive so far
  bool Failed = false;
};
