/*
 * Writes until the buffer is empty, resuming after short writes.
 */
#include "platform/DescriptorWrite.h"

#include <io.h>

#include <algorithm>

bool WriteToDescriptor(int fd, std::span<const std::uint8_t> buffer) {
  while (!buffer.empty()) {
    // At most 1 GiB, so the count fits _write's int result.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), 1u << 30));
    const int n = _write(fd, buffer.data(), chunk);
    if (n <= 0) return false;
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}
