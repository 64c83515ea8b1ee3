// The encoder's view of the input: a ring buffer that holds the W + 1000
// bytes behind the current position and, read ahead in blocks of about 64 KB,
// the bytes from it up to the next refill.
#pragma once

#include <cstdint>
#include <memory>

#include "lz/ScratchArray.h"
#include "streams/Stream.h"

class SlidingWindow {
 public:
  // The ring holds W + kRingExtra bytes.
  static constexpr std::uint32_t kRingExtra = 65536;
  // Bytes before the cursor that a refill never overwrites beyond W: the
  // parser decides up to 300 positions behind the cursor and still reads
  // every byte within W of its own position.
  static constexpr std::uint32_t kKeptBehind = 1000;
  // The first kMirrorBytes bytes of the ring are repeated after its end, so
  // that a string of up to kMirrorBytes bytes starting at any ring index can
  // be read forward without wrapping.
  static constexpr std::uint32_t kMirrorBytes = 256;

  // Reads the first min(total, W + kRingExtra) bytes of `source` at once.
  // `maxLength` is the longest match, at most kMirrorBytes.
  // The ring comes from `shelf` when there is one.
  SlidingWindow(InStream& source, std::uint32_t total, std::uint32_t maxLength, std::uint32_t windowSize,
                ScratchShelf* shelf = nullptr);

  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;

  // The byte at cursor + offset in the ring; ByteAt(0) is the byte at the
  // current position. |offset| must be below the ring size.
  std::uint8_t ByteAt(std::int32_t offset) const { return Ring[IndexAt(offset)]; }
  // Ring index of cursor + offset.
  std::uint32_t IndexAt(std::int32_t offset) const {
    std::int64_t index = static_cast<std::int64_t>(Cursor) + offset;
    if (index < 0) {
      index += RingSize;
    } else if (index >= static_cast<std::int64_t>(RingSize)) {
      index -= RingSize;
    }
    return static_cast<std::uint32_t>(index);
  }

  // Moves on by one position; reads the next block when fewer than
  // maxLength bytes are left ahead of the cursor.
  void Advance() {
    if (++Cursor == RingSize) Cursor = 0;
    ++Position;
    std::uint32_t available = WriteIndex >= Cursor ? WriteIndex - Cursor : WriteIndex + RingSize - Cursor;
    if (available < MaxLength) RefillBehind();
  }

  // Ring base; valid indexes run up to RingSize + kMirrorBytes (see above).
  const std::uint8_t* Data() const { return Ring.get(); }
  std::uint32_t Cursor = 0;      // ring index of the current position's byte
  std::uint32_t Position = 0;    // stream position of the cursor
  std::uint32_t Total = 0;       // input size
  std::uint32_t MaxLength = 0;   // n, the longest match
  std::uint32_t WindowSize = 0;  // W
  std::uint32_t RingSize = 0;    // R = W + kRingExtra
  std::uint32_t TailStart = 0;   // total - n when total > n, else 0
  std::uint32_t WriteIndex = 0;  // ring index of the next byte to read in
  std::uint32_t BytesRead = 0;

  // Longest match at the current position: n, or the bytes left once the
  // position is past TailStart.
  std::uint32_t MatchLimit() const { return Position > TailStart ? Total - Position : MaxLength; }

 private:
  void Refill(std::uint32_t count);
  // Refills up to the ring index W + kKeptBehind behind the cursor.
  void RefillBehind();

  InStream* Source;
  ScratchArray<std::uint8_t> Ring;
};
