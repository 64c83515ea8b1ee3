// One item decoded on demand: the caller pulls the decoded bytes into its own
// buffers, as many at a time as it likes, and the decoder runs only as far as
// that needs. Whatever the item's size, what is held is the decoder's own
// state and at most one flush of its output window not yet taken: a few MB.
//
// The whole state of one read lives in this object (the packed stream's
// position and password position, the decoder, the bytes decoded but not
// yet taken, the CRC so far), so a reader can be set back to the item's start
// and read again, and one object can be kept per reader thread.
//
// The CRC is compared as soon as the decoder has produced the last byte and
// before any byte of the final stretch is handed out: a read that would reach
// the end of an item whose CRC does not match fails instead, so a caller
// never takes a damaged item's last bytes for good ones.
//
// A copy is a second reader at the same point with the same state (the
// decoder's included): it reads on from there exactly as the original would,
// without decoding anything again, so a caller can keep copies as
// checkpoints to come back to.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archive/ArchiveRecords.h"
#include "archive/ItemDataInStream.h"
#include "common/CommandResult.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "streams/Crc32.h"
#include "streams/Stream.h"

class ItemPullReader {
 public:
  // The item `header` describes, its packed data coming from `source`. An
  // item this program cannot decode (format version, method) gives a reader
  // whose Result() is kResultUnknownMethod at once. Throws "Bad Dict Size"
  // for an LZ item whose dictionary size is not one of the nine.
  ItemPullReader(const ItemHeader& header, ItemDataInStream source);
  ItemPullReader(const ItemPullReader& from);
  ItemPullReader& operator=(const ItemPullReader&) = delete;

  // Fills `buffer` with the next decoded bytes and sets `got` to their
  // count, which is below the buffer's size only at the item's end (0 once
  // the end was reached). Another result than kResultOk means the item
  // failed here (kResultCrcError: damaged data or a wrong password); `got`
  // is then 0, and every later read gives the same.
  CommandResult Read(std::span<std::uint8_t> buffer, std::size_t& got);
  // Moves to `offset` (at most the item's size) by decoding up to it; an
  // offset behind the current one starts the decoder again from the item's
  // first byte. Fails as Read does.
  CommandResult Seek(std::uint64_t offset);
  // Back to the item's first byte, as newly made.
  void Restart();

  // Decoded bytes handed out (or skipped) so far.
  std::uint64_t Position() const { return Delivered; }
  CommandResult Result() const { return Outcome; }
  // The memory the reader holds: its decoder and the decoded bytes not yet
  // taken (the room kept for them included).
  std::size_t HeldBytes() const;

 private:
  // Takes the decoded bytes while CRC-ing them.
  class PendingSink : public OutStream {
   public:
    explicit PendingSink(std::vector<std::uint8_t>& pending) : Pending(pending) {}
    // Goes on with from's CRC, into `pending`.
    PendingSink(std::vector<std::uint8_t>& pending, const PendingSink& from) : Pending(pending), Crc(from.Crc) {}
    void Write(std::span<const std::uint8_t> buffer) override {
      Crc.Update(buffer);
      Pending.insert(Pending.end(), buffer.begin(), buffer.end());
    }
    void Reset() { Crc.Init(); }
    std::uint32_t Digest() const { return Crc.GetDigest(); }

   private:
    std::vector<std::uint8_t>& Pending;
    Crc32 Crc;
  };

  // Takes up to `count` bytes (copied to `out` unless it is null).
  CommandResult Take(std::uint8_t* out, std::uint64_t count, std::uint64_t& taken);
  // Runs the decoder one step; at the item's end compares the CRC.
  void Advance();
  void DropDecoder();

  ItemHeader Header;
  ItemDataInStream Source;
  LzParams Params;
  std::uint32_t Step = 0;
  std::vector<std::uint8_t> Pending;
  std::size_t PendingStart = 0;  // the first byte of Pending not yet taken
  PendingSink Sink{Pending};
  DecoderStack Stack;
  bool Decoded = false;  // the decoder has produced every byte and is gone
  std::uint64_t Delivered = 0;
  CommandResult Outcome = kResultOk;
};
