/*
 * Holds the process-wide settings and builds the method chain.
 */
#include "common/RunSettings.h"

#include <cassert>

RunSettings gRunSettings;

void RunSettings::SetFirstMethod(std::uint8_t first) {
  assert(first < MethodChain.size());
  MethodCount = first + 1u;
  // With first = 2 the chain is 2, 1, 0.
  for (std::uint32_t i = 0; i < MethodCount; ++i) MethodChain[i] = static_cast<std::uint8_t>(first - i);
}
