#include "lz/ParallelMatchFinder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

namespace {

// Items below this are found in one pass whatever the window: threads and
// chunk buffers would cost more than the little finding there is.
constexpr std::uint32_t kMinParallelItem = 256u << 10;
// An item is chunked from this many W on; at 3 W two threads already find
// it in two thirds of the one-pass time.
constexpr std::uint32_t kMinWindowsPerItem = 3;
constexpr std::uint32_t kMinChunk = 64u << 10;
// Chunks stay at most 4 W (at least 1 MB) long: the warm-up is then at most
// a fifth of a worker's time, and one chunk slot (input and answers, about
// 5 x 4 W + W bytes) stays within the memory one coding thread may take.
constexpr std::uint32_t kMinMaxChunk = 1u << 20;
constexpr std::uint32_t kMaxChunkWindows = 4;
// Positions a worker finds between two publications of its progress.
constexpr std::uint32_t kBatch = 4096;

std::uint32_t DivideUp(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

}  // namespace

bool FindsInParallel(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads) {
  return threads > 1 && itemSize >= kMinParallelItem && itemSize / kMinWindowsPerItem >= windowSize;
}

ChunkPlan PlanChunks(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads) {
  assert(FindsInParallel(itemSize, windowSize, threads));
  ChunkPlan plan;
  const std::uint32_t maxChunk = std::max(kMinMaxChunk, kMaxChunkWindows * windowSize);
  // One round of `threads` chunks covers the item when it is short enough:
  // chunk 0 (no warm-up) takes C + W positions, the others C each.
  plan.ChunkSize = std::clamp(DivideUp(itemSize - windowSize, threads), kMinChunk, maxChunk);
  const std::uint64_t first = std::uint64_t{plan.ChunkSize} + windowSize;
  plan.ChunkCount = itemSize <= first ? 1 : 1 + DivideUp(itemSize - first, plan.ChunkSize);
  // The parser's window reads up to W + 64 KB ahead of the position it
  // fills; the slots in flight must hold those bytes beside the chunk being
  // read, or the window would wait for a slot that only it can free.
  const std::uint32_t windowReach = DivideUp(std::uint64_t{windowSize} + SlidingWindow::kRingExtra, plan.ChunkSize);
  const std::uint64_t slots = std::max<std::uint64_t>(std::uint64_t{threads} + 2, windowReach + 2);
  plan.Slots = static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, plan.ChunkCount));
  plan.Workers = static_cast<std::uint32_t>(std::min<std::uint64_t>(threads, plan.ChunkCount));
  return plan;
}

ParallelMatchFinder::ParallelMatchFinder(InStream& source, std::uint32_t itemSize, std::uint32_t windowSize,
                                         std::uint32_t maxLength, std::uint32_t threads)
    : Source(source),
      ItemSize(itemSize),
      WindowSize(windowSize),
      MaxLength(maxLength),
      Plan(PlanChunks(itemSize, windowSize, threads)),
      Slots(Plan.Slots) {
  const std::size_t inputSize = std::size_t{Plan.ChunkSize} + windowSize + maxLength;
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    // Chunk 0, the longest, always takes slot 0. Left uninitialised: a
    // chunk's bytes and answers are written before anyone reads them.
    const std::size_t answers = Plan.ChunkSize + (i == 0 ? windowSize : 0);
    Slots[i].Input = std::make_unique_for_overwrite<std::uint8_t[]>(inputSize);
    Slots[i].Matches = std::make_unique_for_overwrite<PackedMatch[]>(answers);
  }
  try {
    Workers.reserve(Plan.Workers);
    for (std::uint32_t i = 0; i < Plan.Workers; ++i) Workers.emplace_back([this] { Work(); });
    // Each chunk read is taken up at once by a waiting worker.
    while (NextRead < Plan.Slots) ReadChunk();
  } catch (...) {
    Stop();
    throw;
  }
}

ParallelMatchFinder::~ParallelMatchFinder() { Stop(); }

void ParallelMatchFinder::Stop() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping.store(true, std::memory_order_relaxed);
  }
  Ready.notify_all();
  for (std::thread& worker : Workers) worker.join();
  Workers.clear();
}

std::uint32_t ParallelMatchFinder::ChunkStart(std::uint64_t chunk) const {
  if (chunk == 0) return 0;
  const std::uint64_t start = std::uint64_t{Plan.ChunkSize} * chunk + WindowSize;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(start, ItemSize));
}

void ParallelMatchFinder::ReadChunk() {
  const std::uint64_t k = NextRead;
  Chunk& chunk = SlotOf(k);
  chunk.Start = ChunkStart(k);
  chunk.End = ChunkStart(k + 1);
  chunk.InputStart = chunk.Start > WindowSize ? chunk.Start - WindowSize : 0;
  chunk.InputEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{chunk.End} + MaxLength, ItemSize));
  chunk.Done.store(0, std::memory_order_relaxed);
  chunk.Error = nullptr;
  // The input overlaps the previous chunk's by W + n bytes: those are
  // copied from its slot, still in flight; the rest comes from the source.
  std::uint32_t have = chunk.InputStart;
  if (k > 0) {
    const Chunk& previous = SlotOf(k - 1);
    assert(previous.InputEnd >= chunk.InputStart && previous.InputStart <= chunk.InputStart);
    std::memcpy(chunk.Input.get(), previous.Input.get() + (chunk.InputStart - previous.InputStart),
                previous.InputEnd - chunk.InputStart);
    have = previous.InputEnd;
  }
  Source.Read(std::span<std::uint8_t>(chunk.Input.get() + (have - chunk.InputStart), chunk.InputEnd - have));
  {
    std::lock_guard<std::mutex> guard(Lock);
    ++NextRead;
    Readable = NextRead;
  }
  Ready.notify_one();
}

void ParallelMatchFinder::Work() {
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> guard(Lock);
      Ready.wait(guard, [this] { return Stopping.load(std::memory_order_relaxed) || NextClaim < Readable; });
      if (Stopping.load(std::memory_order_relaxed)) return;
      chunk = &SlotOf(NextClaim++);
    }
    try {
      Find(*chunk);
    } catch (...) {
      chunk->Error = std::current_exception();
      chunk->Done.store(kFailed, std::memory_order_release);
      chunk->Done.notify_all();
    }
  }
}

void ParallelMatchFinder::Find(Chunk& chunk) {
  const std::uint32_t inputSize = chunk.InputEnd - chunk.InputStart;
  MemoryInStream input(std::span<const std::uint8_t>(chunk.Input.get(), inputSize));
  // The chunk's input seen as an item of its own: positions, the window-full
  // point and the match limit all fall as in one pass over the whole item.
  SlidingWindow window(input, inputSize, MaxLength, WindowSize);
  BytePatriciaMatchFinder patricia(window);
  Hash3MatchFinder hash3(window);
  const auto step = [&] {
    const FoundMatch match = FindMatchAt(patricia, hash3);
    patricia.Advance();
    hash3.Advance();
    window.Advance();
    return match;
  };
  for (std::uint32_t left = chunk.Start - chunk.InputStart; left > 0;) {
    const std::uint32_t batch = std::min(kBatch, left);
    for (std::uint32_t i = 0; i < batch; ++i) step();
    left -= batch;
    if (Stopping.load(std::memory_order_relaxed)) return;
  }
  PackedMatch* const out = chunk.Matches.get();
  const std::uint32_t size = chunk.End - chunk.Start;
  for (std::uint32_t done = 0; done < size;) {
    const std::uint32_t batch = std::min(kBatch, size - done);
    for (std::uint32_t i = 0; i < batch; ++i) out[done + i] = PackMatch(step());
    done += batch;
    chunk.Done.store(done, std::memory_order_release);
    chunk.Done.notify_all();
    if (Stopping.load(std::memory_order_relaxed)) return;
  }
}

std::span<const PackedMatch> ParallelMatchFinder::MatchesFrom(std::uint32_t position) {
  // The chunks the parser has passed are given up, and each freed slot at
  // once takes the next chunk of the item.
  while (SlotOf(Oldest).End <= position) {
    ++Oldest;
    if (NextRead < Plan.ChunkCount) ReadChunk();
  }
  assert(Oldest < NextRead);
  Chunk& chunk = SlotOf(Oldest);
  assert(position >= chunk.Start && position < chunk.End);
  const std::uint32_t offset = position - chunk.Start;
  std::uint32_t done = chunk.Done.load(std::memory_order_acquire);
  while (done == kFailed || done <= offset) {
    if (done == kFailed) std::rethrow_exception(chunk.Error);
    chunk.Done.wait(done, std::memory_order_acquire);
    done = chunk.Done.load(std::memory_order_acquire);
  }
  return {chunk.Matches.get() + offset, done - offset};
}

void ParallelMatchFinder::ChunkBytes::Read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    std::uint64_t k = Owner.Oldest;
    while (k < Owner.NextRead && Owner.SlotOf(k).End <= Position) ++k;
    // The slots are planned to hold the window's whole read-ahead.
    if (k == Owner.NextRead) throw std::logic_error("parser window read beyond the chunks in flight");
    const Chunk& chunk = Owner.SlotOf(k);
    const std::size_t count = std::min<std::size_t>(buffer.size() - filled, chunk.End - Position);
    std::memcpy(buffer.data() + filled, chunk.Input.get() + (Position - chunk.InputStart), count);
    filled += count;
    Position += static_cast<std::uint32_t>(count);
  }
}
