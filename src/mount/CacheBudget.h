// The two bounds on what the mount holds: the bytes of its cache (items
// decoded whole, checkpoints of large ones) and the number of decoders alive
// at once (an item being decoded whole, and the reader of each open large
// file, busy or idle). At a bound, the least recently used entry that no
// read is using gives way; only when every one is in use does a read wait,
// and then for one that is in use, whose read always ends. So reading any
// number of files at once cannot make the mount hold more.
//
// One mutex guards the bookkeeping and the entries' state; decoding and
// copying happen outside it, on pinned entries, which are never dropped.
// The order that keeps waits from closing a circle: a read waits for bytes
// before it holds a decoder, and a read that holds a decoder never waits
// for bytes (a checkpoint is taken only where it fits at once).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

class CacheBudget {
 public:
  // Something the budget may take back while no read uses it.
  class Entry {
   public:
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    virtual ~Entry() = default;

    // Frees what the entry holds. Called with the budget's lock held, on an
    // entry that nobody has pinned.
    virtual void Drop() = 0;

   private:
    friend class CacheBudget;
    std::size_t Bytes = 0;      // of the cache, reserved by this entry
    bool HoldsDecoder = false;  // one of the decoders alive
    int Pins = 0;
    bool Listed = false;  // in the list of entries that may be dropped
    std::list<Entry*>::iterator Place;
  };

  using Lock = std::unique_lock<std::mutex>;

  CacheBudget(std::size_t cacheBytes, unsigned decoders);
  CacheBudget(const CacheBudget&) = delete;
  CacheBudget& operator=(const CacheBudget&) = delete;

  Lock Hold() { return Lock(Mutex); }

  // A pinned entry is never dropped; pins nest. An entry that is unpinned
  // and holds bytes or a decoder may be dropped from then on, the least
  // recently unpinned first.
  void Pin(Lock& lock, Entry& entry);
  void Unpin(Lock& lock, Entry& entry);

  // Bytes for a pinned entry, added to what it holds: waits until they fit,
  // dropping idle entries first. A request larger than the whole cache is
  // granted once nothing else is held.
  void Reserve(Lock& lock, Entry& entry, std::size_t bytes);
  // The same without waiting: false, and nothing dropped, when dropping
  // every idle entry would not make room.
  bool TryReserve(Lock& lock, Entry& entry, std::size_t bytes);

  // One decoder, for a decoding that ends within the caller's read: waits
  // until one is free, dropping idle ones first.
  void AcquireDecoder(Lock& lock);
  void ReleaseDecoder(Lock& lock);
  // One decoder that a pinned entry keeps after the read (an open file's
  // reader): dropping the entry gives it back.
  void AcquireDecoder(Lock& lock, Entry& entry);

  // Takes back everything the entry holds, without Drop (its owner frees it
  // or has freed it); its pins stay as they are.
  void Forget(Lock& lock, Entry& entry);

  // For waits on an entry's state (an item another read is decoding):
  // Changed wakes them, and every change of the budget does too.
  void Wait(Lock& lock);
  void Notify() { Changed.notify_all(); }

  // What is held now and the most ever held (the tests' view).
  struct Usage {
    std::size_t Bytes = 0;
    unsigned Decoders = 0;
    std::size_t PeakBytes = 0;
    unsigned PeakDecoders = 0;
    unsigned Waiting = 0;  // reads waiting for a change
  };
  Usage Used(Lock& lock) const;

  std::size_t CacheBytes() const { return ByteLimit; }
  unsigned Decoders() const { return DecoderLimit; }

 private:
  void List(Entry& entry);
  void Unlist(Entry& entry);
  // Drops the least recently used idle entry of the kind; false when none.
  bool DropIdle(std::list<Entry*>& idle);

  std::mutex Mutex;
  std::condition_variable Changed;
  const std::size_t ByteLimit;
  const unsigned DecoderLimit;
  std::list<Entry*> IdleBytes;     // unpinned entries holding bytes, oldest first
  std::list<Entry*> IdleDecoders;  // unpinned entries holding a decoder, oldest first
  std::size_t IdleByteCount = 0;
  Usage Now;
};
