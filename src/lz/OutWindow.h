// The LZ decoder's output window: a ring of W + 65536 bytes from which
// matches copy, written out in large pieces. Bytes between the flush position
// and the write position are decoded but not yet written; they are written as
// soon as no more than kMaxMatchLength free bytes remain, so that no token
// (at most kMaxMatchLength bytes) can overwrite them. A damaged distance
// reaching before the item's first byte copies zeros.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "lz/LzParams.h"
#include "lz/ScratchArray.h"
#include "streams/Stream.h"

class OutWindow {
 public:
  // The ring is not cleared up front; the bytes a damaged distance reaches
  // before the item's first byte are zeroed when a copy first reaches them,
  // so they read as zeros. With a `shelf` the ring comes from there and goes
  // back there.
  OutWindow(OutStream& output, std::uint32_t capacity, ScratchShelf* shelf = nullptr)
      : Buffer(capacity, shelf), Capacity(capacity), Output(output) {}
  // A copy of `from` (its ring, the bytes not yet written among them) that
  // writes to `output`.
  OutWindow(const OutWindow& from, OutStream& output)
      : Buffer(from.Buffer, from.Capacity),
        Capacity(from.Capacity),
        WritePosition(from.WritePosition),
        FlushPosition(from.FlushPosition),
        Wrapped(from.Wrapped),
        Output(output) {}
  OutWindow(const OutWindow&) = delete;
  OutWindow& operator=(const OutWindow&) = delete;

  // The bytes the ring holds.
  std::uint32_t Size() const { return Capacity; }

  void Put(std::uint8_t byte) {
    Buffer[WritePosition] = byte;
    if (++WritePosition == Capacity) {
      WritePosition = 0;
      Wrapped = true;
    }
    FlushWhenFull();
  }

  struct CopyEnds {
    std::uint8_t Last;  // the last byte written
    std::uint8_t Next;  // the byte after the copied source
  };

  // Copies `length` (1..kMaxMatchLength) bytes from `distance` + 1 back, as
  // if byte by byte, so that an overlapping source repeats its pattern.
  // distance < Capacity - 16: the 16 bytes ahead of the write position may
  // hold what a short copy moved too many.
  CopyEnds Copy(std::uint32_t distance, std::uint32_t length) {
    if (!Wrapped && distance >= WritePosition) ZeroBeforeStart(distance);
    std::uint32_t source = SourceOf(distance);
    std::uint8_t* bytes = Buffer.get();
    if (source + kRoom < Capacity && WritePosition + kRoom < Capacity) {
      // Neither end wraps, with 16 bytes to spare: the common case. A source
      // that ends before the target (or lies after it, across the wrap) is
      // moved 16 bytes at a time; one byte back is a run; a nearer overlap
      // repeats its period.
      std::uint8_t* out = bytes + WritePosition;
      const std::uint8_t* in = bytes + source;
      if (distance + 1 >= length) {
        if (length <= 16) {
          // Up to 15 bytes too many, into the free room ahead of the write
          // position (more than kMaxMatchLength bytes between tokens, and
          // more than W back for any distance), which later bytes
          // overwrite: one move for most matches, without a branch on their
          // length.
          Move16(out, in);
        } else {
          for (std::uint32_t i = 0; i + 16 < length; i += 16) Move16(out + i, in + i);
          Move16(out + length - 16, in + length - 16);
        }
      } else if (distance == 0) {
        std::memset(out, in[0], length);
      } else {
        for (std::uint32_t i = 0; i < length; ++i) out[i] = in[i];
      }
      source += length;
      WritePosition += length;
    } else {
      for (std::uint32_t i = 0; i < length; ++i) {
        bytes[WritePosition] = bytes[source];
        if (++WritePosition == Capacity) {
          WritePosition = 0;
          Wrapped = true;
        }
        if (++source == Capacity) source = 0;
      }
    }
    const CopyEnds ends{bytes[WritePosition == 0 ? Capacity - 1 : WritePosition - 1], bytes[source]};
    FlushWhenFull();
    return ends;
  }

  // Ask for the cache lines a copy will read before its last decisions are
  // decoded: the window is far larger than the caches. PrefetchSource: a
  // known distance (a repeat match, while its length is decoded), the first
  // 128 bytes. PrefetchCandidateSources: every candidate of a distance's low
  // bits, distances nearest .. nearest + 255, and 64 bytes past them, once
  // the unit is known. 2026-12-26: without them the copy's first load waited
  // on memory for 11-16 % of the time of `t` on text (sampled); deferring
  // the copy to the next token as well did not pay on a quiet machine.
  void PrefetchSource(std::uint32_t distance) const { Prefetch(SourceOf(distance), 2); }
  void PrefetchCandidateSources(std::uint32_t nearest) const { Prefetch(SourceOf(nearest + 255), 6); }

  // Writes every byte not yet written.
  void Flush();

 private:
  // The index distance + 1 back, wrapping by the sign of the difference
  // (both below 2^31) rather than a select, which the compiler made a branch.
  std::uint32_t SourceOf(std::uint32_t distance) const {
    const std::uint32_t back = WritePosition - distance - 1;
    return back + (Capacity & (0u - (back >> 31)));
  }

  // `lines` lines of 64 bytes from index `first` on, wrapping. g++ 12 counts
  // a prefetch as no effect, deems a function that only prefetches pure and
  // drops its calls; the empty asm statement keeps them.
  void Prefetch(std::uint32_t first, std::uint32_t lines) const {
    asm volatile("");
    for (std::uint32_t line = 0; line < lines; ++line) {
      const std::uint32_t index = first + 64 * line;
      __builtin_prefetch(Buffer.get() + (index < Capacity ? index : index - Capacity));
    }
  }

  // What the fast copy may touch past either end of a match.
  static constexpr std::uint32_t kRoom = kMaxMatchLength + 16;

  static void Move16(std::uint8_t* out, const std::uint8_t* in) {
    std::uint8_t chunk[16];
    std::memcpy(chunk, in, 16);
    std::memcpy(out, chunk, 16);
  }

  void FlushWhenFull() {
    const std::uint32_t free =
        FlushPosition >= WritePosition ? FlushPosition - WritePosition : FlushPosition + Capacity - WritePosition;
    if (free <= kMaxMatchLength) Flush();
  }

  // Before the first wrap the distance + 1 - WritePosition bytes at the end
  // of the ring stand for the bytes before the item; none of them has been
  // written (distance < Capacity), so clearing them gives the zeros a fresh
  // ring would hold.
  void ZeroBeforeStart(std::uint32_t distance) {
    const std::uint32_t before = distance + 1 - WritePosition;
    std::memset(Buffer.get() + (Capacity - before), 0, before);
  }

  ScratchArray<std::uint8_t> Buffer;
  std::uint32_t Capacity;
  std::uint32_t WritePosition = 0;
  std::uint32_t FlushPosition = 0;
  bool Wrapped = false;  // every byte of the ring has been written once
  OutStream& Output;
};
