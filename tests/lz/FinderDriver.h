// A trie match finder over an input, moved on in the parser's order, and
// its comparison with the exhaustive reference at every position: what the
// tests of both tries (BytePatriciaMatchFinder, the test-only
// PatriciaMatchFinder) drive them with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "lz/LzParams.h"
#include "lz/ReferenceMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

// Set ZOQ_LONG_FINDER_TEST=N to run the exhaustive comparisons over inputs N
// times longer (100 when N is not a number); every input then wraps the ring.
inline std::size_t ScaledForLongRun(std::size_t size) {
  const char* factor = std::getenv("ZOQ_LONG_FINDER_TEST");
  if (!factor) return size;
  const long n = std::strtol(factor, nullptr, 10);
  return size * static_cast<std::size_t>(n > 0 ? n : 100);
}

inline std::uint32_t WindowOf(std::uint32_t dictSizeKb) {
  LzParams params;
  SetDictionarySize(dictSizeKb, params);
  return params.WindowSize;
}

// A window and a finder of type `Finder` over an input (the hash finder
// that the parser runs between them changes nothing here).
template <class Finder>
class FinderDriver {
 public:
  FinderDriver(std::span<const std::uint8_t> data, std::uint32_t windowSize)
      : Source(data),
        Window(Source, static_cast<std::uint32_t>(data.size()), kMaxMatchLength, windowSize),
        Trie(Window) {}

  // The finder's result at the current position; then moves on.
  ReferenceMatch Step() {
    ReferenceMatch result;
    result.Distance = 0xDEADBEEF;
    result.Length = Trie.GetMatch(result.Distance);
    Trie.Advance();
    Window.Advance();
    return result;
  }

  MemoryInStream Source;
  SlidingWindow Window;
  Finder Trie;
};

// Equal lengths, and for a match (2 bytes or more) the same distance.
inline bool SameResult(const ReferenceMatch& a, const ReferenceMatch& b) {
  return a.Length == b.Length && (a.Length < 2 || a.Distance == b.Distance);
}

// Compares the finder with the exhaustive reference at every position; one
// failure, at the first position that differs.
template <class Finder>
void ExpectSameAsReference(std::span<const std::uint8_t> data, std::uint32_t windowSize) {
  FinderDriver<Finder> driver(data, windowSize);
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t position = 0; position < size; ++position) {
    const ReferenceMatch found = driver.Step();
    const ReferenceMatch expected =
        position == 0 ? ReferenceMatch{1, 0} : FindReferenceMatch(data, position, windowSize, kMaxMatchLength);
    if (!SameResult(found, expected)) {
      ADD_FAILURE() << "position " << position << " of " << size << ": length " << found.Length << " distance "
                    << found.Distance << ", expected length " << expected.Length << " distance " << expected.Distance;
      return;
    }
  }
}
