#include "lz/ParallelMatchFinder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lz/SlidingWindow.h"
#include "platform/SharedArena.h"
#include "platform/TestPause.h"
#include "streams/MemoryStreams.h"

namespace {

// Items below this are found in one pass whatever the window: threads and
// chunk buffers would cost more than the little finding there is.
constexpr std::uint32_t kMinParallelItem = 256u << 10;
constexpr std::uint32_t kMinChunk = 64u << 10;
// A chunk of C positions costs W + C positions of finding. Below a fifth of
// W the warm-up is five times the chunk's own work; a fifth still lets an
// item of 1.85 W (4 chunks of 0.21 W) be found in 0.65 of the one-pass
// time, which is what it takes to pass `xz -6` on such a file.
constexpr std::uint32_t kMinChunkFraction = 5;
// Chunks stay at most 4 W (at least 1 MB) long: past that a longer chunk
// gains little (a thread finds 4/5 of its positions for the chunk) and
// holds more memory.
constexpr std::uint32_t kMinMaxChunk = 1u << 20;
constexpr std::uint32_t kMaxChunkWindows = 4;
// Memory of a lent thread's finders per position of the window (the trie's
// nodes, leaf parents and tables; measured 18-26 bytes on text, a shared
// library and the magic database at W = 1 MB), and coded answers per
// position in halves of a byte (about 2.2 on text, 1.3 on XML, 1.8 on a
// shared library).
constexpr std::uint64_t kFinderBytesPerPosition = 21;
constexpr std::uint64_t kPlannedAnswerHalfBytes = 5;
// The parser and the coder take about a tenth of the time a finder takes
// per position: no plan finds faster than that.
constexpr std::uint64_t kParserShare = 10;
// A plan with fewer threads is taken when it is within this many percent of
// the fastest: the threads it leaves are not worth their warm-ups.
constexpr std::uint64_t kSlackPercent = 5;
// Positions a thread finds between two publications of its progress.
constexpr std::uint32_t kBatch = 4096;

std::uint32_t DivideUp(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

std::uint32_t MinChunk(std::uint32_t windowSize) { return std::max(kMinChunk, windowSize / kMinChunkFraction); }
std::uint32_t MaxChunk(std::uint32_t windowSize) { return std::max(kMinMaxChunk, kMaxChunkWindows * windowSize); }

// What the plan's finding takes, as planned: each thread's finders and
// window, the slots' inputs and their answers. A slot that holds one chunk
// holds its answers at the usual size; one that holds chunk after chunk ends
// holding as many pages as the longest answers of them all, so it is
// planned at the most.
std::uint64_t PlannedMemory(const ChunkPlan& plan, std::uint32_t windowSize) {
  const std::uint64_t finder = kFinderBytesPerPosition * windowSize + windowSize + SlidingWindow::kRingExtra;
  const std::uint64_t input = std::uint64_t{plan.ChunkSize} + windowSize + kMaxMatchLength;
  const std::uint64_t halves =
      plan.ChunkCount > plan.Slots ? 2 * ParallelMatchFinder::kMaxCodeBytes : kPlannedAnswerHalfBytes;
  const std::uint64_t answers = std::uint64_t{plan.ChunkSize} * halves / 2;
  return plan.Workers * finder + plan.Slots * (input + answers);
}

// The plan for `workers` threads and chunks of `chunkSize` positions.
ChunkPlan PlanFor(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t workers, std::uint32_t chunkSize) {
  ChunkPlan plan;
  plan.ChunkSize = chunkSize;
  // Chunk 0 (no warm-up) takes C + W positions, the others C each.
  const std::uint64_t first = std::uint64_t{plan.ChunkSize} + windowSize;
  plan.ChunkCount = itemSize <= first ? 1 : 1 + DivideUp(itemSize - first, plan.ChunkSize);
  // The parser's window reads up to W + 64 KB ahead of the position it
  // fills; the slots in flight must hold those bytes beside the chunk being
  // read, or the window would wait for a slot that only it can free.
  const std::uint32_t windowReach = DivideUp(std::uint64_t{windowSize} + SlidingWindow::kRingExtra, plan.ChunkSize);
  const std::uint64_t slots = std::max<std::uint64_t>(std::uint64_t{workers} + 2, windowReach + 2);
  plan.Slots = static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, plan.ChunkCount));
  plan.Workers = static_cast<std::uint32_t>(std::min<std::uint64_t>(workers, plan.ChunkCount));
  const std::uint64_t input = std::uint64_t{plan.ChunkSize} + windowSize + kMaxMatchLength;
  const std::uint64_t answers = std::uint64_t{plan.ChunkSize} * ParallelMatchFinder::kMaxCodeBytes;
  plan.SlotBytes = plan.Slots * (input + answers) + std::uint64_t{windowSize} * ParallelMatchFinder::kMaxCodeBytes;
  plan.PlannedBytes = PlannedMemory(plan, windowSize);
  return plan;
}

// The plan's time in positions of finding: the first chunk (the parser
// waits for it at the finder's pace), the work of all chunks spread over
// the threads, or the parser's own pace, whichever is longest.
std::uint64_t PlannedTime(const ChunkPlan& plan, std::uint32_t itemSize, std::uint32_t windowSize) {
  const std::uint64_t first = std::min<std::uint64_t>(std::uint64_t{plan.ChunkSize} + windowSize, itemSize);
  const std::uint64_t work = itemSize + (plan.ChunkCount - 1) * windowSize;
  return std::max({first, work / plan.Workers, itemSize / kParserShare});
}

}  // namespace

bool FindsInParallel(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads) {
  if (threads < 2 || itemSize < kMinParallelItem || std::uint64_t{itemSize} * 2 < std::uint64_t{windowSize} * 3)
    return false;
  return std::uint64_t{itemSize} > std::uint64_t{windowSize} + MinChunk(windowSize);
}

ChunkPlan PlanChunks(std::uint32_t itemSize, std::uint32_t windowSize, std::uint32_t threads) {
  assert(FindsInParallel(itemSize, windowSize, threads));
  const std::uint32_t minChunk = MinChunk(windowSize);
  const std::uint32_t maxChunk = MaxChunk(windowSize);
  const std::uint64_t rest = itemSize - windowSize;
  // For every thread count, the chunk that makes one round of chunks cover
  // the item, shortened until the memory holds; then the fastest plan, or
  // one with fewer threads that is nearly as fast.
  std::vector<std::pair<ChunkPlan, std::uint64_t>> fits;
  for (std::uint32_t workers = 2; workers <= threads; ++workers) {
    std::uint32_t chunk = std::clamp(DivideUp(rest, workers), minChunk, maxChunk);
    ChunkPlan plan = PlanFor(itemSize, windowSize, workers, chunk);
    while (plan.PlannedBytes > kFindingMemory && chunk > minChunk) {
      chunk = std::max(minChunk, chunk - chunk / 4);
      plan = PlanFor(itemSize, windowSize, workers, chunk);
    }
    if (plan.PlannedBytes > kFindingMemory && workers > 2) break;
    fits.emplace_back(plan, PlannedTime(plan, itemSize, windowSize));
    if (plan.Workers < workers) break;  // more threads than chunks: nothing more to gain
  }
  std::uint64_t best = fits.front().second;
  for (const auto& fit : fits) best = std::min(best, fit.second);
  for (const auto& fit : fits) {
    if (fit.second * 100 <= best * (100 + kSlackPercent)) return fit.first;
  }
  return fits.front().first;
}

ParallelMatchFinder::ParallelMatchFinder(InStream& source, std::uint32_t itemSize, std::uint32_t windowSize,
                                         std::uint32_t maxLength, TaskExecutor* executor, std::uint32_t threads)
    : Source(source),
      Executor(executor),
      ItemSize(itemSize),
      WindowSize(windowSize),
      MaxLength(maxLength),
      Planned(PlanChunks(itemSize, windowSize, threads)),
      Slots(Planned.Slots) {
  assert(windowSize < (1u << 24));
  const std::size_t inputSize = std::size_t{Planned.ChunkSize} + windowSize + maxLength;
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    // Chunk 0, the longest, always takes slot 0. Left uninitialised: a
    // chunk's bytes and answers are written before anyone reads them, and
    // pages that no chunk's answers reach are never touched.
    const std::size_t positions = Planned.ChunkSize + (i == 0 ? windowSize : 0);
    Slots[i].Input = std::make_unique_for_overwrite<std::uint8_t[]>(inputSize);
    Slots[i].Answers = std::make_unique_for_overwrite<std::uint8_t[]>(positions * kMaxCodeBytes);
  }
  try {
    while (NextRead < Planned.Slots) ReadChunk();
  } catch (...) {
    Stop();
    throw;
  }
  // Every slot's chunk is offered to the lent threads.
  ZOQ_TEST_PAUSE("chunks-offered");
}

ParallelMatchFinder::~ParallelMatchFinder() { Stop(); }

void ParallelMatchFinder::Stop() {
  Stopping.store(true, std::memory_order_relaxed);
  for (const std::shared_ptr<FindTask>& offer : Offers) {
    if (Executor->Withdraw(*offer)) {
      std::lock_guard<std::mutex> guard(Lock);
      --Active;
      --Queued;
    }
  }
  Offers.clear();
  std::unique_lock<std::mutex> guard(Lock);
  Idle.wait(guard, [this] { return Active == 0; });
}

std::uint32_t ParallelMatchFinder::ChunkStart(std::uint64_t chunk) const {
  if (chunk == 0) return 0;
  const std::uint64_t start = std::uint64_t{Planned.ChunkSize} * chunk + WindowSize;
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
  Offer();
}

// More offers while chunks wait that no queued offer will take, up to the
// plan's threads.
void ParallelMatchFinder::Offer() {
  if (Executor == nullptr) return;
  std::uint32_t count = 0;
  {
    std::lock_guard<std::mutex> guard(Lock);
    const std::uint64_t waiting = Readable - NextClaim;
    while (Active + count < Planned.Workers && Queued + count < waiting) ++count;
    Active += count;
    Queued += count;
  }
  for (; count > 0; --count) {
    auto offer = std::make_shared<FindTask>(*this);
    try {
      Offers.push_back(offer);
      Executor->Post(offer);
    } catch (...) {
      std::lock_guard<std::mutex> guard(Lock);
      Active -= count;
      Queued -= count;
      throw;
    }
  }
}

void ParallelMatchFinder::Work() {
  std::unique_lock<std::mutex> guard(Lock);
  --Queued;
  for (;;) {
    if (Stopping.load(std::memory_order_relaxed) || NextClaim == Readable) {
      // The last use of this object by the lent thread: notified under the
      // lock, so the owner cannot be gone before it returns.
      if (--Active == 0) Idle.notify_all();
      return;
    }
    Chunk& chunk = SlotOf(NextClaim++);
    guard.unlock();
    FindCaught(chunk);
    guard.lock();
  }
}

void ParallelMatchFinder::FindCaught(Chunk& chunk) {
  try {
    Find(chunk);
  } catch (...) {
    chunk.Error = std::current_exception();
    chunk.Done.store(kFailed, std::memory_order_release);
    chunk.Done.notify_all();
  }
  ReleaseFreePages();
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
  std::uint8_t* out = chunk.Answers.get();
  FoundMatch last;
  const std::uint32_t size = chunk.End - chunk.Start;
  for (std::uint32_t done = 0; done < size;) {
    const std::uint32_t batch = std::min(kBatch, size - done);
    for (std::uint32_t i = 0; i < batch; ++i) {
      const FoundMatch match = step();
      if (match.Length <= 1) {
        assert(match.Distance == 0);
        *out++ = kLiteralCode;
      } else if (match.Distance == last.Distance && match.Length + 1 == last.Length) {
        *out++ = kShorterCode;
      } else {
        out[0] = static_cast<std::uint8_t>(match.Length);
        out[1] = static_cast<std::uint8_t>(match.Distance);
        out[2] = static_cast<std::uint8_t>(match.Distance >> 8);
        out[3] = static_cast<std::uint8_t>(match.Distance >> 16);
        out += 4;
      }
      last = match;
    }
    done += batch;
    chunk.Done.store(done, std::memory_order_release);
    chunk.Done.notify_all();
    if (Stopping.load(std::memory_order_relaxed)) return;
  }
}

void ParallelMatchFinder::Reach() {
  Chunk* chunk = &SlotOf(Oldest);
  if (Position == chunk->End) {
    // The chunk is used up: it is given up, its slot at once takes the next
    // chunk of the item, and the parser starts on the next one.
    ++Oldest;
    if (NextRead < Planned.ChunkCount) ReadChunk();
    chunk = &SlotOf(Oldest);
    Cursor = nullptr;
  }
  assert(Oldest < NextRead && Position >= chunk->Start && Position < chunk->End);
  if (Cursor == nullptr) {
    Cursor = chunk->Answers.get();
    Last = FoundMatch{};
    bool mine = false;
    {
      // No lent thread has taken it, and fewer are at work than the plan
      // has: waiting would only wait for one to come free, and then for the
      // whole chunk. With all at work, one takes it when its chunk is done,
      // and the finders held at once stay as the plan has them.
      std::lock_guard<std::mutex> guard(Lock);
      if (NextClaim == Oldest && Active - Queued < Planned.Workers) {
        ++NextClaim;
        mine = true;
      }
    }
    if (mine) FindCaught(*chunk);
  }
  const std::uint32_t offset = Position - chunk->Start;
  std::uint32_t done = chunk->Done.load(std::memory_order_acquire);
  while (done == kFailed || done <= offset) {
    if (done == kFailed) std::rethrow_exception(chunk->Error);
    chunk->Done.wait(done, std::memory_order_acquire);
    done = chunk->Done.load(std::memory_order_acquire);
  }
  Available = done - offset;
  Position = chunk->Start + done;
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
