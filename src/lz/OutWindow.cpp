/*
 * Writes the ring's pending bytes in order, in two pieces when they wrap, and leaves nothing
 * pending; equal positions write nothing.
 */
#include "lz/OutWindow.h"

#include <span>

void OutWindow::Flush() {
  const std::uint8_t* bytes = Buffer.get();
  if (FlushPosition > WritePosition) {
    Output.Write(std::span<const std::uint8_t>(bytes + FlushPosition, Capacity - FlushPosition));
    FlushPosition = 0;
  }
  if (FlushPosition < WritePosition)
    Output.Write(std::span<const std::uint8_t>(bytes + FlushPosition, WritePosition - FlushPosition));
  FlushPosition = WritePosition;
}
