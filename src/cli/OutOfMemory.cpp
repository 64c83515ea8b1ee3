/*
 * Keeps a 64 KB block that the new-handler frees just before it throws; an empty Block marks the
 * reserve as spent.
 */
#include "cli/OutOfMemory.h"

#include <memory>

namespace {

struct OutOfMemoryReserve {
  static constexpr std::size_t kSize = 64 * 1024;
  std::unique_ptr<char[]> Block;
};
OutOfMemoryReserve gOutOfMemoryReserve;

void OnOutOfMemory() {
  if (!gOutOfMemoryReserve.Block) {
    throw std::bad_alloc();
  }
  gOutOfMemoryReserve.Block.reset();
  // Throwing leaves operator new's retry loop, which a plain return would continue.
  throw OutOfMemoryError();
}

}  // namespace

OutOfMemoryHandler::OutOfMemoryHandler() {
  gOutOfMemoryReserve.Block = std::make_unique<char[]>(OutOfMemoryReserve::kSize);
  Previous = std::set_new_handler(OnOutOfMemory);
}

OutOfMemoryHandler::~OutOfMemoryHandler() {
  std::set_new_handler(Previous);
  gOutOfMemoryReserve.Block.reset();
}
