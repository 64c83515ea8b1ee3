#include "lz/Hash3MatchFinder.h"

Hash3MatchFinder::Hash3MatchFinder(const SlidingWindow& window, std::uint32_t maxDistance)
    : Window(window), MaxDistance(maxDistance) {
  Table.fill(kEmpty);
}

std::uint32_t Hash3MatchFinder::GetMatch(std::uint32_t& distance) {
  // Only positions with three bytes of input from them on take part; this
  // also keeps the hash of an item of one or two bytes from reading past it.
  if (Window.Total - Window.Position < 3) return 1;
  const std::uint8_t* ring = Window.Data();
  const std::uint32_t cursor = Window.Cursor;
  const std::uint8_t b0 = ring[cursor];
  const std::uint8_t b1 = ring[cursor + 1];  // the mirror behind the ring's end
  const std::uint32_t h = Hash(b0, b1, ring[cursor + 2]);
  const std::uint32_t q = Table[h];
  Table[h] = cursor;
  // For equal first and second bytes the hash fixes the third byte, so two
  // equal bytes are a 3-byte match.
  if (q == kEmpty || ring[q] != b0 || ring[q + 1] != b1) return 1;
  distance = q < cursor ? cursor - q - 1 : cursor + Window.RingSize - q - 1;
  return 3;
}

void Hash3MatchFinder::Advance() {
  const std::uint32_t cursor = Window.Cursor;
  if (!Full) {
    if (cursor < MaxDistance) return;
    Full = true;
  }
  const std::uint32_t old = cursor >= MaxDistance ? cursor - MaxDistance : cursor + Window.RingSize - MaxDistance;
  const std::uint8_t* ring = Window.Data();
  const std::uint32_t h = Hash(ring[old], ring[old + 1], ring[old + 2]);
  if (Table[h] == old) Table[h] = kEmpty;
}
