/*
 * Keeps the running totals in Now and parks each unpinned entry that holds something in one of two
 * lists, whose front is the next victim. Pin takes an entry off its list and the last Unpin
 * appends it again, so list order is the order of last use. Reserve and AcquireDecoder loop: they
 * drop an idle entry or sleep on Changed, then test the bound afresh, since another thread may
 * have taken the room.
 */
#include "mount/CacheBudget.h"

#include <algorithm>
#include <cassert>

CacheBudget::CacheBudget(std::size_t cacheBytes, unsigned decoders)
    : ByteLimit(cacheBytes), DecoderLimit(std::max(decoders, 1u)) {}

void CacheBudget::List(Entry& entry) {
  if (entry.Listed || entry.Pins > 0) return;
  if (entry.HoldsDecoder) {
    entry.Place = IdleDecoders.insert(IdleDecoders.end(), &entry);
  } else if (entry.Bytes > 0) {
    entry.Place = IdleBytes.insert(IdleBytes.end(), &entry);
    IdleByteCount += entry.Bytes;
  } else {
    return;
  }
  entry.Listed = true;
}

void CacheBudget::Unlist(Entry& entry) {
  if (!entry.Listed) return;
  if (entry.HoldsDecoder) {
    IdleDecoders.erase(entry.Place);
  } else {
    IdleBytes.erase(entry.Place);
    IdleByteCount -= entry.Bytes;
  }
  entry.Listed = false;
}

void CacheBudget::Pin(Lock&, Entry& entry) {
  Unlist(entry);
  ++entry.Pins;
}

void CacheBudget::Unpin(Lock&, Entry& entry) {
  assert(entry.Pins > 0);
  if (--entry.Pins == 0) {
    List(entry);
    Changed.notify_all();
  }
}

bool CacheBudget::DropIdle(std::list<Entry*>& idle) {
  if (idle.empty()) return false;
  Entry& victim = *idle.front();
  // Must come before Bytes and HoldsDecoder are cleared: Unlist reads them to choose the list and
  // to lower IdleByteCount.
  Unlist(victim);
  victim.Drop();
  Now.Bytes -= victim.Bytes;
  victim.Bytes = 0;
  if (victim.HoldsDecoder) {
    victim.HoldsDecoder = false;
    --Now.Decoders;
  }
  return true;
}

void CacheBudget::Reserve(Lock& lock, Entry& entry, std::size_t bytes) {
  assert(entry.Pins > 0);
  while (Now.Bytes + bytes > ByteLimit && Now.Bytes > 0) {
    if (!DropIdle(IdleBytes)) Wait(lock);
  }
  entry.Bytes += bytes;
  Now.Bytes += bytes;
  Now.PeakBytes = std::max(Now.PeakBytes, Now.Bytes);
}

bool CacheBudget::TryReserve(Lock& lock, Entry& entry, std::size_t bytes) {
  // Now.Bytes - IdleByteCount is what would stay after every listed entry with bytes was dropped.
  // With a limit of 100, 80 held and 30 of them idle, a request for 50 passes and 51 is refused.
  // Once this passes, Reserve gets there by drops alone and never reaches its Wait.
  if (Now.Bytes - IdleByteCount + bytes > ByteLimit) return false;
  Reserve(lock, entry, bytes);
  return true;
}

void CacheBudget::AcquireDecoder(Lock& lock) {
  while (Now.Decoders >= DecoderLimit) {
    if (!DropIdle(IdleDecoders)) Wait(lock);
  }
  ++Now.Decoders;
  Now.PeakDecoders = std::max(Now.PeakDecoders, Now.Decoders);
}

void CacheBudget::ReleaseDecoder(Lock&) {
  assert(Now.Decoders > 0);
  --Now.Decoders;
  Changed.notify_all();
}

void CacheBudget::AcquireDecoder(Lock& lock, Entry& entry) {
  assert(entry.Pins > 0 && !entry.HoldsDecoder && entry.Bytes == 0);
  AcquireDecoder(lock);
  entry.HoldsDecoder = true;
}

void CacheBudget::Forget(Lock&, Entry& entry) {
  Unlist(entry);
  Now.Bytes -= entry.Bytes;
  entry.Bytes = 0;
  if (entry.HoldsDecoder) {
    entry.HoldsDecoder = false;
    --Now.Decoders;
  }
  Changed.notify_all();
}

void CacheBudget::Wait(Lock& lock) {
  ++Now.Waiting;
  Changed.wait(lock);
  --Now.Waiting;
}

CacheBudget::Usage CacheBudget::Used(Lock&) const { return Now; }
