// The finders' answers for one item computed ahead in chunks, on threads an
// executor lends, for the serial parser to read in order.
//
// Both finders answer as pure functions of the bytes: the longest match
// within the last W positions (the most recent among equals), and the most
// recent 3-byte hash hit within the last 2288. A fresh pair of finders
// started W positions before a chunk, over the item's bytes from there on,
// therefore answers at every position of the chunk as one pass from the
// item's start would: when it reaches the chunk it holds exactly the W
// positions that one pass holds, its window fills at the same position, and
// its match limit (n, or the bytes left near the item's end) is the same
// because its input runs n bytes past the chunk (or to the item's end). So
// the answers, and the packed bytes, do not depend on how the item is cut.
//
// Chunk k covers positions [Start, End); its finder reads the bytes
// [InputStart, InputEnd) = [Start - W (at least 0), End + n (at most the
// item's size)). Chunk 0 has no warm-up and is W positions longer than the
// others, so that all of the first round take about as long.
//
// Every chunk read from the source is offered to the executor's threads; a
// lent thread takes the chunks in order until none is left, then goes back
// to the executor. A chunk that no thread has taken when the parser needs it
// is found by the parser's own thread, so the parser never waits for a
// thread to come free.
//
// Answers are kept coded (AnswerCode below), a byte for most positions.
// Memory is bounded by a fixed number of chunk slots, each holding one
// chunk's input and its coded answers: the calling thread reads the source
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
#include <vector>

#include "common/TaskExecutor.h"
#include "lz/FoundMatch.h"
#include "streams/Stream.h"

// Whether an item of `itemSize` bytes at window size W gets its matches
// found in chunks by `threads` threads (true), or by the parser itself in
// one pass: from 1.5 W on, when the threads are at least two, and the plan
// cuts it into at least two chunks.
bool FindsInParallel(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads);

// How an item is cut into chunks and how many chunks are in flight.
struct ChunkPlan {
  std::uint32_t ChunkSize = 0;  // positions of every chunk but the first and the last
  std::uint32_t Slots = 0;      // chunks held at once
  std::uint32_t Workers = 0;    // lent threads asked for at once
  std::uint64_t ChunkCount = 0;
  // The most the slots hold at once: inputs and coded answers.
  std::uint64_t SlotBytes = 0;
  // What the finding takes as planned (kFindingMemory).
  std::uint64_t PlannedBytes = 0;
};
// The plan for at most `threads` finding threads (at least 2). Chunks are at
// least a fifth of W (the warm-up of W positions each is the price of a
// chunk) and at most 4 W; the threads are as many as pay for their warm-ups
// and as the memory of the finding allows (kFindingMemory).
ChunkPlan PlanChunks(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads);

// What the finding of one item may take beside the parser's own coder, as
// planned: the lent threads' finders and the slots with their answers at
// the usual size. It does not grow with the item.
inline constexpr std::uint64_t kFindingMemory = std::uint64_t{224} << 20;

class ParallelMatchFinder {
 public:
  // Reads the first chunks from `source` (not owned, read only by the
  // calling thread, in order, each byte once) and offers them to up to
  // `threads` threads of `executor`. Without an executor the calling thread
  // finds every chunk itself when the parser reaches it.
  ParallelMatchFinder(InStream& source, std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t maxLength,
                      TaskExecutor* executor, std::uint32_t threads);
  // Takes back the offers not yet started and waits for the lent threads,
  // which leave their chunks within one batch.
  ~ParallelMatchFinder();

  ParallelMatchFinder(const ParallelMatchFinder&) = delete;
  ParallelMatchFinder& operator=(const ParallelMatchFinder&) = delete;

  const ChunkPlan& Plan() const { return Planned; }

  // The item's bytes from its start, in order, for the parser's window. A
  // read may reach at most the chunks in flight, which cover more than the
  // window's read-ahead beyond the position last answered by Next.
  InStream& Bytes() { return ByteSource; }

  // The answer at the next position, from position 0 on. Waits for the
  // chunk's thread as needed (or finds the chunk); a failure of the finding
  // is thrown here.
  FoundMatch Next() {
    if (Available == 0) Reach();
    --Available;
    const std::uint8_t code = *Cursor++;
    if (code == kLiteralCode) {
      Last = FoundMatch{};
    } else if (code == kShorterCode) {
      --Last.Length;
    } else {
      Last = {std::uint32_t{Cursor[0]} | std::uint32_t{Cursor[1]} << 8 | std::uint32_t{Cursor[2]} << 16, code};
      Cursor += 3;
    }
    return Last;
  }

  // AnswerCode: each position's FoundMatch in one byte when it is no match
  // or the previous position's match one byte shorter (inside a long match,
  // most positions), else in four: the length, then the distance value in
  // three bytes, least significant first. Each chunk starts after "no
  // match".
  static constexpr std::uint8_t kLiteralCode = 0;
  static constexpr std::uint8_t kShorterCode = 1;
  static constexpr std::uint32_t kMaxCodeBytes = 4;

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> Input;
    std::unique_ptr<std::uint8_t[]> Answers;
    std::uint32_t InputStart = 0;
    std::uint32_t Start = 0;
    std::uint32_t End = 0;
    std::uint32_t InputEnd = 0;
    // Positions answered so far (release: their codes are visible), or
    // kFailed with Error set.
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

  class FindTask : public ExecutorTask {
   public:
    explicit FindTask(ParallelMatchFinder& owner) : Owner(owner) {}
    void Run() override { Owner.Work(); }

   private:
    ParallelMatchFinder& Owner;
  };

  Chunk& SlotOf(std::uint64_t chunk) { return Slots[chunk % Slots.size()]; }
  std::uint32_t ChunkStart(std::uint64_t chunk) const;
  void ReadChunk();
  void Offer();
  void Stop();
  void Work();
  void Find(Chunk& chunk);
  void FindCaught(Chunk& chunk);
  // Moves the parser to the next answers: past a used-up chunk, waiting for
  // (or finding) the chunk of Position.
  void Reach();

  InStream& Source;
  ChunkBytes ByteSource{*this};
  TaskExecutor* const Executor;
  const std::uint32_t ItemSize;
  const std::uint32_t WindowSize;
  const std::uint32_t MaxLength;
  ChunkPlan Planned;
  std::vector<Chunk> Slots;
  std::uint64_t Oldest = 0;    // the chunk the parser reads; older ones are given up
  std::uint64_t NextRead = 0;  // chunks read from the source so far
  // The parser's place: the next position and its code, how many answers
  // from there are known to be done, the last answer.
  std::uint32_t Position = 0;
  const std::uint8_t* Cursor = nullptr;
  std::uint32_t Available = 0;
  FoundMatch Last;
  // The offers made, to take back those not started (calling thread only).
  std::vector<std::shared_ptr<FindTask>> Offers;

  std::mutex Lock;
  std::condition_variable Idle;  // Active reached 0
  std::uint64_t NextClaim = 0;   // the next chunk a thread takes (Lock)
  std::uint64_t Readable = 0;    // chunks a thread may take (Lock)
  std::uint32_t Active = 0;      // offers not finished (Lock)
  std::uint32_t Queued = 0;      // offers not started (Lock)
  std::atomic<bool> Stopping{false};
};
