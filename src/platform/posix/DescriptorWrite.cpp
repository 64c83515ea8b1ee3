#include "platform/DescriptorWrite.h"

#include <unistd.h>

#include <cerrno>

bool WriteToDescriptor(int fd, std::span<const std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const ssize_t n = write(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
  return true;
}
