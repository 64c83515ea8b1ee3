// The finders' answers for one item computed ahead by worker threads, chunk
// by chunk, for the serial parser to read in order.
//
// Both finders answer as pure functions of the bytes: the longest match
// within the last W positions (the most recent among equals), and the most
// recent 3-byte hash hit within the last 2288. A fresh pair of finders
// started W positions before a chunk, over the item's bytes from there on,
// therefore answers at every position of the chunk as one pass from the
// item's start would: when it reaches the chunk it holds exactly the W
// positions that one pass holds, its window fills at the same position, and
// its match limit (n, or the bytes left near the item's end) is the same
// because its input runs n bytes past the chunk (or to the item's end).
//
// Chunk k covers positions [Start, End); its worker reads the bytes
// [InputStart, InputEnd) = [Start - W (at least 0), End + n (at most the
// item's size)). Chunk 0 has no warm-up and is W positions longer than the
// others, so that all of the first round take about as long.
//
// Memory is bounded by a fixed number of chunk slots (threads + 2, more when
// chunks are much smaller than the parser's window), each holding one
// chunk's input and its packed answers: the calling thread reads the source
// in order into a free slot as soon as the parser has used up the oldest
// chunk, and the parser's own window reads its bytes from the slots too, so
// the source is read once, by one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "lz/FoundMatch.h"
#include "streams/Stream.h"

// Whether an item of `itemSize` bytes at window size W gets its matches
// found by `threads` threads in chunks (true), or by the parser itself in
// one pass. Only items of a few W and more: below, the warm-up of W
// positions per chunk eats the gain.
bool FindsInParallel(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads);

// How an item is cut into chunks and how many chunks are in flight.
struct ChunkPlan {
  std::uint32_t ChunkSize = 0;  // positions of every chunk but the first and the last
  std::uint32_t Slots = 0;      // chunks held at once
  std::uint32_t Workers = 0;    // finding threads
  std::uint64_t ChunkCount = 0;
};
ChunkPlan PlanChunks(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads);

class ParallelMatchFinder {
 public:
  // Starts the workers and reads the first chunks from `source` (not owned,
  // read only by the calling thread, in order, each byte once).
  ParallelMatchFinder(InStream& source, std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t maxLength,
                      std::uint32_t threads);
  // Stops the workers (they leave within one batch) and joins them.
  ~ParallelMatchFinder();

  ParallelMatchFinder(const ParallelMatchFinder&) = delete;
  ParallelMatchFinder& operator=(const ParallelMatchFinder&) = delete;

  // The item's bytes from its start, in order, for the parser's window. A
  // read may reach at most the chunks in flight, which cover more than the
  // window's read-ahead beyond the position last asked of MatchesFrom.
  InStream& Bytes() { return ByteSource; }

  // The answers from `position` on (asked in order, each position once):
  // at least one, all within one chunk. Waits for the worker as needed;
  // chunks wholly before `position` are given up and their slots refilled.
  // A worker's failure is thrown here.
  std::span<const PackedMatch> MatchesFrom(std::uint32_t position);

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> Input;
    std::unique_ptr<PackedMatch[]> Matches;
    std::uint32_t InputStart = 0;
    std::uint32_t Start = 0;
    std::uint32_t End = 0;
    std::uint32_t InputEnd = 0;
    // Answers written so far (release: the answers before it are visible),
    // or kFailed with Error set.
    std::atomic<std::uint32_t> Done{0};
    std::exception_ptr Error;
  };
  static constexpr std::uint32_t kFailed = 0xFFFFFFFF;

  class ChunkBytes : public InStream {
   public:
    explicit ChunkBytes(ParallelMatchFinder& owner) : Owner(owner) {}
    void Read(std::span<std::uint8_t> buffer) override;

   private:
    ParallelMatchFinder& Owner;
    std::uint32_t Position = 0;
  };

  Chunk& SlotOf(std::uint64_t chunk) { return Slots[chunk % Slots.size()]; }
  std::uint32_t ChunkStart(std::uint64_t chunk) const;
  void ReadChunk();
  void Stop();
  void Work();
  void Find(Chunk& chunk);

  InStream& Source;
  ChunkBytes ByteSource{*this};
  const std::uint32_t ItemSize;
  const std::uint32_t WindowSize;
  const std::uint32_t MaxLength;
  ChunkPlan Plan;
  std::vector<Chunk> Slots;
  std::uint64_t Oldest = 0;    // the chunk the parser reads; older ones are given up
  std::uint64_t NextRead = 0;  // chunks read from the source so far (guarded by Lock for the workers)

  std::mutex Lock;
  std::condition_variable Ready;  // a chunk was read, or Stopping was set
  std::uint64_t NextClaim = 0;    // the next chunk a worker takes (Lock)
  std::uint64_t Readable = 0;     // chunks a worker may take (Lock)
  std::atomic<bool> Stopping{false};
  std::vector<std::thread> Workers;
};
