/*
 * Serves reads at any offset of an item, choosing by its size between one decode shared through
 * the item's cache and a cursor of its own that streams. Both ways work under the budget's lock
 * and let it go around decoding, with a pin on the entry in use meanwhile. PlaceCursor and
 * TakeCheckpoint are entered and left with the lock held but may release it in between.
 */
#include "mount/OpenItem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mount/MountedArchive.h"

int ErrnoOfStatus(int status) {
  switch (status) {
    case ZOQ_OK:
      return 0;
    case ZOQ_EUNSUPPORTED:
      return EOPNOTSUPP;
    case ZOQ_ENOMEM:
      return ENOMEM;
    default:
      // Damaged data, a wrong password, a dictionary size that is none of
      // the nine, an archive that can no longer be read.
      return EIO;
  }
}

OpenItem::OpenItem(MountedArchive& archive, std::uint32_t item)
    : Archive(archive), Item(item), Size(archive.Facts(item).Size) {}

OpenItem::~OpenItem() {
  CacheBudget::Lock lock = Archive.Budget().Hold();
  Archive.Budget().Forget(lock, Current);
}

void OpenItem::Cursor::Drop() {
  zoq_reader_close(Reader);
  Reader = nullptr;
  Window = std::vector<std::uint8_t>();  // its memory too, not only its size
  Filled = 0;
}

long OpenItem::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= Size || out.empty()) return 0;
  out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), Size - offset)));
  return Size <= Archive.Limits().WholeItemLimit() ? ReadWhole(offset, out) : ReadStreamed(offset, out);
}

long OpenItem::ReadWhole(std::uint64_t offset, std::span<std::uint8_t> out) {
  CacheBudget& budget = Archive.Budget();
  CacheBudget::Lock lock = budget.Hold();
  ItemCache& cache = Archive.CacheOf(lock, Item);
  ItemCache::Whole& data = cache.Data;
  // Every wake-up starts over, since the decode waited for may have failed or its bytes may have
  // been dropped again.
  for (;;) {
    if (cache.Failure != 0) return -cache.Failure;
    if (data.Now == ItemCache::Whole::State::Ready) break;
    if (data.Now == ItemCache::Whole::State::Loading) {
      budget.Wait(lock);
      continue;
    }
    // This read decodes it; others wait for it meanwhile.
    data.Now = ItemCache::Whole::State::Loading;
    budget.Pin(lock, data);
    // Bytes come before the decoder; the other order would make a read wait for bytes while it
    // holds a decoder.
    budget.Reserve(lock, data, Size);
    budget.AcquireDecoder(lock);
    lock.unlock();
    int status = ZOQ_OK;
    std::vector<std::uint8_t> bytes;
    // A throw from here would leave the state at Loading and the waiters waiting, so it becomes a
    // status and takes the cleanup below.
    try {
      bytes.resize(Size);
    } catch (const std::bad_alloc&) {
      status = ZOQ_ENOMEM;
    }
    zoq_reader* reader = nullptr;
    if (status == ZOQ_OK) status = Archive.OpenReader(Item, &reader);
    std::size_t got = 0;
    if (status == ZOQ_OK) status = zoq_reader_read(reader, bytes.data(), bytes.size(), &got);
    if (status == ZOQ_OK && got != bytes.size()) status = ZOQ_ECRC;
    zoq_reader_close(reader);
    lock.lock();
    ++cache.WholeDecodes;
    budget.ReleaseDecoder(lock);
    if (status != ZOQ_OK) {
      data.Now = ItemCache::Whole::State::Empty;
      budget.Forget(lock, data);
      budget.Unpin(lock, data);
      // Set before Notify, under the same lock, so that the waiters find the failure instead of
      // decoding again.
      cache.Failure = ErrnoOfStatus(status);
      budget.Notify();
      return -cache.Failure;
    }
    data.Bytes = std::move(bytes);
    data.Now = ItemCache::Whole::State::Ready;
    budget.Notify();
    budget.Unpin(lock, data);
  }
  // The lock has been held since the state was seen Ready; the pin takes over while the copy runs
  // without it.
  budget.Pin(lock, data);
  lock.unlock();
  std::memcpy(out.data(), data.Bytes.data() + offset, out.size());
  lock.lock();
  budget.Unpin(lock, data);
  return static_cast<long>(out.size());
}

void OpenItem::ResetCursor(CacheBudget::Lock& lock) {
  Current.Drop();
  Archive.Budget().Forget(lock, Current);
}

int OpenItem::PlaceCursor(CacheBudget::Lock& lock, std::uint64_t offset) {
  CacheBudget& budget = Archive.Budget();
  ItemCache& cache = Archive.CacheOf(lock, Item);
  std::uint64_t from = 0;
  // With the cursor at 500 and a read at 600, a checkpoint at 300 loses to the cursor and one at
  // 550 wins.
  ItemCache::Checkpoint* checkpoint = cache.Before(offset, from);
  // Where the cursor stands is as good as a checkpoint, and costs no copy.
  if (Current.Reader != nullptr && Current.Position <= offset && (checkpoint == nullptr || from <= Current.Position))
    return ZOQ_OK;
  if (Current.Reader == nullptr) {
    budget.AcquireDecoder(lock, Current);
    // The wait may have let checkpoints come and go.
    checkpoint = cache.Before(offset, from);
  } else {
    // The old reader goes before the new one comes: one decoder's memory.
    zoq_reader_close(Current.Reader);
    Current.Reader = nullptr;
  }
  zoq_reader* fresh = nullptr;
  int status = ZOQ_OK;
  if (checkpoint != nullptr) {
    budget.Pin(lock, *checkpoint);
    lock.unlock();
    status = zoq_reader_dup(checkpoint->Reader, &fresh);
    lock.lock();
    budget.Unpin(lock, *checkpoint);
  } else {
    from = 0;
    lock.unlock();
    status = Archive.OpenReader(Item, &fresh);
    lock.lock();
  }
  if (status != ZOQ_OK) {
    ResetCursor(lock);
    return status;
  }
  Current.Reader = fresh;
  Current.Position = from;
  // What the window holds lies behind the old position, so none of it counts for the new one.
  Current.Filled = 0;
  if (Current.Window.empty()) Current.Window.resize(Archive.Limits().WindowBytes);
  return ZOQ_OK;
}

void OpenItem::TakeCheckpoint(CacheBudget::Lock& lock) {
  CacheBudget& budget = Archive.Budget();
  ItemCache& cache = Archive.CacheOf(lock, Item);
  const std::uint64_t at = Current.Position;
  if (cache.Has(at)) return;
  auto made = std::make_unique<ItemCache::Checkpoint>();
  budget.Pin(lock, *made);
  // A checkpoint only where it fits now: a read that holds a decoder never
  // waits for bytes.
  if (!budget.TryReserve(lock, *made, zoq_reader_memory(Current.Reader))) return;
  ItemCache::Checkpoint& checkpoint = cache.Add(at, std::move(made));
  // The entry is in the cache before its reader exists; Making marks it while the copy runs
  // without the lock.
  checkpoint.Making = true;
  lock.unlock();
  zoq_reader* copy = nullptr;
  const int status = zoq_reader_dup(Current.Reader, &copy);
  lock.lock();
  checkpoint.Making = false;
  checkpoint.Reader = copy;
  if (status != ZOQ_OK) budget.Forget(lock, checkpoint);
  budget.Unpin(lock, checkpoint);
  // Comes last, because the reference must not be used once the cache has let the entry go.
  if (status != ZOQ_OK) cache.Remove(at);
}

long OpenItem::ReadStreamed(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Taken before the budget's lock and kept while that is released, so no other read moves the
  // cursor between two pieces.
  const std::lock_guard<std::mutex> turn(Turns);
  CacheBudget& budget = Archive.Budget();
  CacheBudget::Lock lock = budget.Hold();
  budget.Pin(lock, Current);
  const std::uint64_t end = offset + out.size();
  std::uint64_t at = offset;
  // What the window still holds.
  const auto fromWindow = [&](std::uint64_t upTo) {
    const std::uint64_t size = Current.Window.size();
    while (at < upTo) {
      const std::uint64_t index = at % size;
      // The ring's end splits a copy: with size 100, bytes 250 to 329 come as 50 from index 50,
      // then 30 from index 0.
      const auto n = static_cast<std::size_t>(std::min(upTo - at, size - index));
      std::memcpy(out.data() + (at - offset), Current.Window.data() + index, n);
      at += n;
    }
  };
  // With Position 1000 and Filled 400 the window holds 600 to 999: a read of 900 to 1099 takes 100
  // bytes here and decodes the rest.
  if (Current.Reader != nullptr && at < Current.Position && at + Current.Filled >= Current.Position)
    fromWindow(std::min(end, Current.Position));
  int status = ZOQ_OK;
  if (at < end) status = PlaceCursor(lock, at);
  const std::uint64_t spacing = Archive.Limits().CheckpointSpacing(Size);
  while (status == ZOQ_OK && Current.Position < end) {
    // Decode into the window up to the next checkpoint or the read's end,
    // in one piece of the ring at a time.
    const std::uint64_t size = Current.Window.size();
    // Strictly ahead of the position, so the decode moves on: with spacing 1000, position 999
    // gives 1000 and position 1000 gives 2000.
    const std::uint64_t nextCheckpoint = (Current.Position / spacing + 1) * spacing;
    const std::uint64_t stop = std::min(end, nextCheckpoint);
    const std::uint64_t index = Current.Position % size;
    const auto want = static_cast<std::size_t>(std::min(stop - Current.Position, size - index));
    lock.unlock();
    std::size_t got = 0;
    status = zoq_reader_read(Current.Reader, Current.Window.data() + index, want, &got);
    lock.lock();
    if (status != ZOQ_OK) break;
    const std::uint64_t before = Current.Position;
    Decoded += got;
    Current.Position += got;
    Current.Filled = std::min<std::uint64_t>(size, Current.Filled + got);
    // Pieces before the read's offset are decoded only to get there; the rest is copied at once,
    // before the ring overwrites it.
    if (at >= before && at < Current.Position) fromWindow(std::min(end, Current.Position));
    if (got < want) {
      status = ZOQ_ECRC;  // the item ended before its size
      break;
    }
    if (Current.Position % spacing == 0 && Current.Position < Size) TakeCheckpoint(lock);
  }
  if (status != ZOQ_OK) {
    // No cursor is left standing after an error; the next read places a new one from a checkpoint
    // or the start.
    ResetCursor(lock);
    budget.Unpin(lock, Current);
    return -ErrnoOfStatus(status);
  }
  budget.Unpin(lock, Current);
  return static_cast<long>(out.size());
}
