// The caller's read and seek functions as the shared bytes of an archive:
// one mutex around each positioned read, so that the item readers of one
// handle may read from several threads while the callbacks see one caller at
// a time, with a seek only where the position is not already right.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "api/zoq.h"
#include "archive/SharedArchiveBytes.h"

class CallbackArchiveBytes : public SharedArchiveBytes {
 public:
  CallbackArchiveBytes(zoq_read_fn read, zoq_seek_fn seek, void* user) : ReadFn(read), SeekFn(seek), User(user) {}

  bool Length(std::uint64_t& length) override {
    const std::lock_guard<std::mutex> guard(Lock);
    Known = false;
    const std::int64_t end = SeekFn(User, 0, 2);
    if (end < 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
  }

  bool ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) override {
    const std::lock_guard<std::mutex> guard(Lock);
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
  zoq_read_fn ReadFn;
  zoq_seek_fn SeekFn;
  void* User;
  std::mutex Lock;
  std::uint64_t Position = 0;  // where the caller's stream stands, when Known
  bool Known = false;
};
