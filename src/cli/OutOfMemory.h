// The out-of-memory error: every allocation that fails while the handler is
// installed ends the run with "MEMORY! \n Can't allocate!" (exit code 1).
#pragma once

#include <new>
#include <string_view>

#include "common/Exceptions.h"

inline constexpr std::string_view kOutOfMemoryText = "MEMORY! \n Can't allocate!";

// A bad_alloc, as a new-handler must throw, that the entry point catches as a
// message like every other error.
struct OutOfMemoryError : std::bad_alloc, TTMyExceptionMessage {
  OutOfMemoryError() : TTMyExceptionMessage(kOutOfMemoryText) {}
  const char* what() const noexcept override { return "out of memory"; }
};

// Installs the handler for its lifetime and restores the previous one after.
// It sets memory aside that it gives back on the first failure, so that the
// error's own text can still be allocated; once that is spent, a failure
// throws a plain std::bad_alloc.
class OutOfMemoryHandler {
 public:
  OutOfMemoryHandler();
  ~OutOfMemoryHandler();
  OutOfMemoryHandler(const OutOfMemoryHandler&) = delete;
  OutOfMemoryHandler& operator=(const OutOfMemoryHandler&) = delete;

 private:
  std::new_handler Previous;
};
