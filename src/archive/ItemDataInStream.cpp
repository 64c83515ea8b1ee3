/*
 * Serves packed item bytes to a decoder: each read takes what both the item and the archive still
 * hold, pads the remainder with zeros and passes the whole buffer through the garbler.
 */
#include "archive/ItemDataInStream.h"

#include <algorithm>

ItemDataInStream::ItemDataInStream(SharedArchiveBytes& bytes, std::uint64_t dataStart, std::uint32_t packedSize,
                                   std::uint64_t archiveEnd, std::string_view password)
    : Bytes(&bytes), DataStart(dataStart), PackedSize(packedSize), ArchiveEnd(archiveEnd) {
  Garbler.SetPassword(password);
}

void ItemDataInStream::Read(std::span<std::uint8_t> buffer) {
  const std::uint64_t readAt = DataStart + Taken;
  const std::uint64_t inFile = readAt < ArchiveEnd ? ArchiveEnd - readAt : 0;
  const std::uint64_t left = Failed ? 0 : PackedSize - Taken;
  // With 10 packed bytes left, 6 of them before ArchiveEnd, a 16-byte request reads 6 and pads 10.
  const auto available = static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), left, inFile}));
  if (available != 0 && !Bytes->ReadAt(readAt, buffer.first(available))) {
    // As the archive reader does: the rest of this item reads as zeros.
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(available), std::uint8_t{0});
    // Taken stays put here; Failed makes left 0, so later calls skip ReadAt until Rewind.
    Failed = true;
  } else {
    Taken += available;
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(available), buffer.end(), std::uint8_t{0});
  Garbler.Garble(buffer);
}

void ItemDataInStream::Rewind() {
  Taken = 0;
  Failed = false;
  Garbler.ResetPosition();
}
