/*
 * Prints coding progress as the bytes done against the last total announced.
 */
#include "coding/ConsoleItemCoders.h"

#include <algorithm>

#include "cli/ConsoleReport.h"

void ConsoleItemCompressor::OnSetCompleted(std::uint32_t done) { PrintProgress(done, Total); }

std::uint32_t ConsoleItemCompressor::GetProgressStep(std::uint32_t total) {
  // A total of 50000 gives 500, raised to 1000; 250000 gives 2500.
  return std::max<std::uint32_t>(total / 100, 1000);
}

void ConsoleItemExtractor::OnSetCompleted(std::uint32_t done) { PrintProgress(done, Total); }

std::uint32_t ConsoleItemExtractor::GetProgressStep(std::uint32_t total) {
  return std::max<std::uint32_t>(total / 100, 10000);
}
