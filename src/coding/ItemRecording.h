// What coding one item in a worker thread produced, kept in memory until the
// writer thread reaches the item: the packed (or decoded) bytes of its last
// attempt in the chunks the coder wrote them, the progress reports, the
// restarts of the method chain, and the error that ended the coding. The
// writer replays it in order, so the console shows the same reports and the
// archive and the files on disk end the same as when the item is coded in
// the writer thread itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "coding/BufferBlocks.h"
#include "coding/ItemProgress.h"
#include "streams/CrcStreams.h"
#include "streams/PasswordGarbler.h"
#include "streams/Stream.h"

class ItemRecording {
 public:
  enum class Kind : std::uint8_t {
    Total,      // OnSetTotal(Value)
    Completed,  // OnSetCompleted(Value)
    Bytes,      // Value bytes written, the next ones of Data
    Restart,    // the method chain starts its next attempt
  };
  struct Event {
    Kind What;
    std::uint32_t Value;
  };

  // The bytes go into blocks of `recycler` (of the heap when there is none).
  explicit ItemRecording(BlockRecycler* recycler = nullptr) : Data(recycler) {}

  void AddTotal(std::uint32_t total) { Events.push_back({Kind::Total, total}); }
  void AddCompleted(std::uint32_t done) { Events.push_back({Kind::Completed, done}); }
  // What the attempts before wrote is cut off again when they are replayed,
  // so it is not kept: a recording holds the bytes of one attempt.
  void AddRestart() {
    std::erase_if(Events, [](const Event& event) { return event.What == Kind::Bytes; });
    Data.Clear();
    Events.push_back({Kind::Restart, 0});
  }
  void AddBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    Events.push_back({Kind::Bytes, static_cast<std::uint32_t>(bytes.size())});
    Data.Append(bytes);
  }
  // Keeps the exception in flight; it is raised again at the end of Replay.
  void SetError(std::exception_ptr error) { Error = std::move(error); }
  bool HasError() const { return Error != nullptr; }
  std::size_t DataSize() const { return Data.Size(); }

  // Calls onEvent(kind, value, bytes) for every event in order, then
  // rethrows the recorded error. bytes is empty except for Kind::Bytes,
  // whose bytes may come in several calls (value: their count in each).
  template <class OnEvent>
  void Replay(OnEvent&& onEvent) const {
    std::size_t offset = 0;
    for (const Event& event : Events) {
      if (event.What != Kind::Bytes) {
        onEvent(event.What, event.Value, std::span<const std::uint8_t>());
        continue;
      }
      for (std::size_t left = event.Value; left > 0;) {
        const std::span<const std::uint8_t> piece = Data.Piece(offset, left);
        onEvent(Kind::Bytes, static_cast<std::uint32_t>(piece.size()), piece);
        offset += piece.size();
        left -= piece.size();
      }
    }
    if (Error) std::rethrow_exception(Error);
  }

  // Replays the progress reports alone to `progress`.
  void ReplayProgress(ItemProgress& progress) const {
    for (const Event& event : Events) {
      if (event.What == Kind::Total) progress.OnSetTotal(event.Value);
      if (event.What == Kind::Completed) progress.OnSetCompleted(event.Value);
    }
  }

 private:
  std::vector<Event> Events;
  BlockBuffer Data;
  std::exception_ptr Error;
};

// Thrown from a worker's progress report when the writer has given up on the
// run (an earlier item failed): the rest of the item is not worth coding.
struct ItemCodingCancelled {};

// The progress hooks of a worker: every report is recorded, at the step the
// console would use (a hundredth of the item, at least `minStep` bytes).
class RecordingProgress : public ItemProgress {
 public:
  RecordingProgress(ItemRecording& recording, std::uint32_t minStep, const std::atomic<bool>* cancelled)
      : Recording(recording), MinStep(minStep), Cancelled(cancelled) {}
  void OnItemStart(std::string_view) override {}
  void OnSetTotal(std::uint32_t total) override { Recording.AddTotal(total); }
  void OnSetCompleted(std::uint32_t done) override {
    Recording.AddCompleted(done);
    if (Cancelled != nullptr && Cancelled->load(std::memory_order_relaxed)) throw ItemCodingCancelled{};
  }
  void OnItemEnd(std::uint32_t) override {}
  std::uint32_t GetProgressStep(std::uint32_t total) override { return ProgressStep(total, MinStep); }

 private:
  ItemRecording& Recording;
  std::uint32_t MinStep;
  const std::atomic<bool>* Cancelled;
};

// The decoded bytes of an item in a worker: their CRC, and the bytes
// themselves when they are to be written to a file.
class RecordingCrcOutStream : public CrcOutStream {
 public:
  RecordingCrcOutStream(ItemRecording& recording, bool keepBytes) : Recording(recording), KeepBytes(keepBytes) {}

 protected:
  void WriteRaw(std::span<const std::uint8_t> buffer) override {
    if (KeepBytes) Recording.AddBytes(buffer);
  }

 private:
  ItemRecording& Recording;
  bool KeepBytes;
};

// Packed data read ahead into memory, delivered as the archive item stream
// delivers it: the item's bytes, then zeros for whatever a decoder asks
// beyond them, all un-garbled with the password from its first byte.
class PackedMemoryInStream : public InStream {
 public:
  PackedMemoryInStream(const BlockBuffer& data, const PasswordGarbler& garbler) : Data(data), Garbler(garbler) {
    Garbler.ResetPosition();
  }
  void Read(std::span<std::uint8_t> buffer) override {
    std::size_t filled = 0;
    while (filled < buffer.size() && Position < Data.Size()) {
      const std::span<const std::uint8_t> piece = Data.Piece(Position, buffer.size() - filled);
      std::copy(piece.begin(), piece.end(), buffer.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += piece.size();
      Position += piece.size();
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.end(), std::uint8_t{0});
    Garbler.Garble(buffer);
  }

 private:
  const BlockBuffer& Data;
  PasswordGarbler Garbler;
  std::size_t Position = 0;
};
