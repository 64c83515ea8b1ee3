// The two byte-stream interfaces through which item data flows between files,
// filters and coders. Each transfers exactly the given number of bytes.
#pragma once

#include <cstdint>
#include <span>

// Block size of the store method, the delta decode filter, the arithmetic
// coder's buffers, method 1 and raw item copies.
inline constexpr std::uint32_t kCoderBufferSize = 61440;

class InStream {
 public:
  virtual ~InStream() = default;
  // Fills the whole buffer. A stream that cannot deliver the bytes throws
  // (see the concrete streams); it never returns a short count.
  virtual void Read(std::span<std::uint8_t> buffer) = 0;
};

class OutStream {
 public:
  virtual ~OutStream() = default;
  // Consumes the whole buffer; the caller's bytes are never modified.
  virtual void Write(std::span<const std::uint8_t> buffer) = 0;
};
