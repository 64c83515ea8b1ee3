// What coding one item in a worker thread produced, kept in memory until the
// writer thread reaches the item: the packed (or decoded) bytes in the
// chunks the coder wrote them, the progress reports between them, the
// restarts of the method chain, and the error that ended the coding. The
// writer replays it in order, so the console, the archive and the files on
// disk see the same calls, in the same order, as when the item is coded in
// the writer thread itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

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

  void AddTotal(std::uint32_t total) { Events.push_back({Kind::Total, total}); }
  void AddCompleted(std::uint32_t done) { Events.push_back({Kind::Completed, done}); }
  void AddRestart() { Events.push_back({Kind::Restart, 0}); }
  void AddBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    Events.push_back({Kind::Bytes, static_cast<std::uint32_t>(bytes.size())});
    Data.insert(Data.end(), bytes.begin(), bytes.end());
  }
  // Keeps the exception in flight; it is raised again at the end of Replay.
  void SetError(std::exception_ptr error) { Error = std::move(error); }
  bool HasError() const { return Error != nullptr; }
  std::size_t DataSize() const { return Data.size(); }

  // Calls onEvent(kind, value, bytes) for every event in order (bytes is
  // empty except for Kind::Bytes), then rethrows the recorded error.
  template <class OnEvent>
  void Replay(OnEvent&& onEvent) const {
    std::size_t offset = 0;
    for (const Event& event : Events) {
      std::span<const std::uint8_t> bytes;
      if (event.What == Kind::Bytes) {
        bytes = std::span<const std::uint8_t>(Data).subspan(offset, event.Value);
        offset += event.Value;
      }
      onEvent(event.What, event.Value, bytes);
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
  std::vector<std::uint8_t> Data;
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
  PackedMemoryInStream(std::span<const std::uint8_t> data, const PasswordGarbler& garbler)
      : Data(data), Garbler(garbler) {
    Garbler.ResetPosition();
  }
  void Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), Data.size() - Position);
    std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(Position), n, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), std::uint8_t{0});
    Position += n;
    Garbler.Garble(buffer);
  }

 private:
  std::span<const std::uint8_t> Data;
  PasswordGarbler Garbler;
  std::size_t Position = 0;
};
