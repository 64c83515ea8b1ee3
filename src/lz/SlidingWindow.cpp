#include "lz/SlidingWindow.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>

SlidingWindow::SlidingWindow(InStream& source, std::uint32_t total, std::uint32_t maxLength, std::uint32_t windowSize,
                             ScratchShelf* shelf)
    : Total(total),
      MaxLength(maxLength),
      WindowSize(windowSize),
      RingSize(windowSize + kRingExtra),
      TailStart(total > maxLength ? total - maxLength : 0),
      Source(&source),
      Ring(static_cast<std::size_t>(RingSize) + kMirrorBytes, shelf) {
  assert(maxLength <= kMirrorBytes);
  // Only the kMirrorBytes after the input's end are cleared: the finder's
  // search may look that far beyond the last byte (without using what it
  // sees), and nothing reads further. A larger input fills the whole ring.
  const std::uint32_t inputEnd = std::min(total, RingSize);
  std::memset(Ring.get() + inputEnd, 0, kMirrorBytes);
  Refill(RingSize);
}

void SlidingWindow::Refill(std::uint32_t count) {
  count = std::min(count, Total - BytesRead);
  if (count == 0) return;
  const std::uint32_t first = std::min(count, RingSize - WriteIndex);
  Source->Read(std::span<std::uint8_t>(Ring.get() + WriteIndex, first));
  if (count > first) Source->Read(std::span<std::uint8_t>(Ring.get(), count - first));
  // Keep the copy of the ring's first bytes behind its end up to date.
  if (WriteIndex < kMirrorBytes || count > first) {
    std::memcpy(Ring.get() + RingSize, Ring.get(), kMirrorBytes);
  }
  BytesRead += count;
  WriteIndex += count;
  if (WriteIndex >= RingSize) WriteIndex -= RingSize;
}

void SlidingWindow::RefillBehind() {
  // The oldest byte to keep is W + kKeptBehind before the cursor; the ring
  // is read in up to the index just before it.
  const std::uint32_t keep = WindowSize + kKeptBehind;
  const std::uint32_t oldest = Cursor >= keep ? Cursor - keep : Cursor + RingSize - keep;
  const std::uint32_t count = oldest >= WriteIndex ? oldest - WriteIndex : oldest + RingSize - WriteIndex;
  Refill(count);
}
