// The reads of one open file of the mount. A small item (up to the
// whole-item limit) is decoded whole into the item's cache at the first
// read, and its CRC checked, before any byte is served: a damaged one fails
// every read. A larger one streams: the file keeps a reader and the decoded
// bytes just behind it (a window, for reads that the kernel sends a little
// out of order), and goes on from where it stands when a read lies ahead;
// a read behind the window goes on from the item's nearest checkpoint (or
// its start), and the reader leaves a checkpoint at each spacing it
// passes. A damaged large item fails at the latest on the read that
// reaches its end. Reads of one open file take turns; reads of different
// ones run side by side.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "api/zoq.h"
#include "mount/CacheBudget.h"

class MountedArchive;

class OpenItem {
 public:
  OpenItem(MountedArchive& archive, std::uint32_t item);
  ~OpenItem();
  OpenItem(const OpenItem&) = delete;
  OpenItem& operator=(const OpenItem&) = delete;

  // Fills `out` with the item's bytes from `offset` (fewer only at its end):
  // the byte count, or a negative errno (EIO for damaged data or a wrong
  // password, EOPNOTSUPP for an item of an unknown method, ENOMEM).
  long Read(std::uint64_t offset, std::span<std::uint8_t> out);

  // The bytes this file's readers have decoded so far (a large item's).
  std::uint64_t DecodedBytes() const { return Decoded; }

 private:
  // The reader of a large item, with the decoded bytes just behind it.
  class Cursor : public CacheBudget::Entry {
   public:
    ~Cursor() override { zoq_reader_close(Reader); }
    void Drop() override;
    zoq_reader* Reader = nullptr;      // null: none yet, or dropped for another file's read
    std::uint64_t Position = 0;        // the offset of the next byte the reader gives
    std::vector<std::uint8_t> Window;  // byte p of the item at p % size, for
    std::uint64_t Filled = 0;          // the Filled bytes before Position
  };

  long ReadWhole(std::uint64_t offset, std::span<std::uint8_t> out);
  long ReadStreamed(std::uint64_t offset, std::span<std::uint8_t> out);
  // Puts the cursor at the nearest point at or before `offset` it can start
  // from (holding a decoder); a libzoq status.
  int PlaceCursor(CacheBudget::Lock& lock, std::uint64_t offset);
  void TakeCheckpoint(CacheBudget::Lock& lock);
  void ResetCursor(CacheBudget::Lock& lock);

  MountedArchive& Archive;
  const std::uint32_t Item;
  const std::uint64_t Size;
  std::mutex Turns;
  Cursor Current;
  std::uint64_t Decoded = 0;
};

// The errno of a libzoq status.
int ErrnoOfStatus(int status);
