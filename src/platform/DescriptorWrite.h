// Writing to a file descriptor that a caller of the library opened.
#pragma once

#include <cstdint>
#include <span>

// True only when the whole buffer was written (short writes and EINTR are
// retried). A pipe or socket whose reader has gone gives false; it never
// raises SIGPIPE, which would end the caller's process.
bool WriteToDescriptor(int fd, std::span<const std::uint8_t> buffer);
