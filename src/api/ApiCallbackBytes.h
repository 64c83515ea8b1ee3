// The caller's read and seek functions as the shared bytes of an archive:
// one mutex around each positioned read, so that the item readers of one
// handle may read from several threads while the callbacks see one caller at
// a time, with a seek only where the position is not already right. While
// the mutex is held the thread that holds it is known, so that a call the
// caller makes from inside its own function, which would wait for itself,
// can be refused instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "api/zoq.h"
#include "archive/SharedArchiveBytes.h"

class CallbackArchiveBytes : public SharedArchiveBytes {
 public:
  CallbackArchiveBytes(zoq_read_fn read, zoq_seek_fn seek, void* user) : ReadFn(read), SeekFn(seek), User(user) {}

  // Whether this thread is inside the caller's read or seek function now.
  bool CalledBackOnThisThread() const { return Inside.load() == std::this_thread::get_id(); }

  bool Length(std::uint64_t& length) override {
    const std::lock_guard<std::mutex> guard(Lock);
    const InsideCallbacks inside(Inside);
    Known = false;
    const std::int64_t end = SeekFn(User, 0, 2);
    if (end < 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
  }

  bool ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) override {
    const std::lock_guard<std::mutex> guard(Lock);
    const InsideCallbacks inside(Inside);
    if (!Known || Position != position) {
      Known = SeekFn(User, static_cast<std::int64_t>(position), 0) == static_cast<std::int64_t>(position);
      if (!Known) return false;
      Position = position;
    }
    while (!buffer.empty()) {
      const std::int64_t n = ReadFn(User, buffer.data(), buffer.size());
      if (n <= 0 || static_cast<std::uint64_t>(n) > buffer.size()) {
        Known = false;
        return false;
      }
      buffer = buffer.subspan(static_cast<std::size_t>(n));
      Position += static_cast<std::uint64_t>(n);
    }
    return true;
  }

 private:
  // Marks this thread as the one inside the callbacks for its lifetime.
  class InsideCallbacks {
   public:
    explicit InsideCallbacks(std::atomic<std::thread::id>& inside) : Mark(inside) { Mark = std::this_thread::get_id(); }
    ~InsideCallbacks() { Mark = std::thread::id(); }
    InsideCallbacks(const InsideCallbacks&) = delete;
    InsideCallbacks& operator=(const InsideCallbacks&) = delete;

   private:
    std::atomic<std::thread::id>& Mark;
  };

  zoq_read_fn ReadFn;
  zoq_seek_fn SeekFn;
  void* User;
  std::mutex Lock;
  std::atomic<std::thread::id> Inside;  // the thread that holds Lock, none when free
  std::uint64_t Position = 0;           // where the caller's stream stands, when Known
  bool Known = false;
};
