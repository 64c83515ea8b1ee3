// A failed allocation becomes the program's out-of-memory error.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "cli/OutOfMemory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Far beyond any address space, so the allocator fails at once.
constexpr std::size_t kImpossibleSize = std::size_t{1} << 62;

void AllocateImpossible() {
  void* block = ::operator new(kImpossibleSize);
  ::operator delete(block);
}

TEST(OutOfMemory, FailedAllocationThrowsTheMessageThenPlainBadAlloc) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator reports the size itself";
  }
  const OutOfMemoryHandler handler;
  try {
    AllocateImpossible();
    FAIL() << "allocation succeeded";
  } catch (const TTMyExceptionMessage& error) {
    EXPECT_EQ(error.Message, "MEMORY! \n Can't allocate!");
  }
  // The reserve is spent: still an error, never a loop in the handler.
  EXPECT_THROW(AllocateImpossible(), std::bad_alloc);
}

TEST(OutOfMemory, PreviousHandlerComesBack) {
  const std::new_handler before = std::get_new_handler();
  {
    const OutOfMemoryHandler handler;
    EXPECT_NE(std::get_new_handler(), before);
  }
  EXPECT_EQ(std::get_new_handler(), before);
}

}  // namespace
