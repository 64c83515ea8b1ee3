// How far the writer thread lets the worker threads code items ahead of it,
// and which items the workers take at all.
#pragma once

#include <cstdint>

// Items up to this size are coded whole by a worker into memory; a larger
// one is coded by the writer thread straight into the archive or its file,
// as in a run with one thread, while the workers go on with the small items
// after it.
inline constexpr std::uint32_t kWorkerItemLimit = std::uint32_t{4} << 20;

// The one place that decides it, so that a rule which also weighs the
// dictionary window and the thread count can take its place.
constexpr bool CodedInWorker(std::uint32_t originalSize, std::uint32_t packedSize = 0) {
  return originalSize <= kWorkerItemLimit && packedSize <= kWorkerItemLimit;
}

// Items read or scanned ahead of the writer, per thread.
inline constexpr std::uint32_t kJobsAheadPerThread = 4;
// Bytes of the items ahead of the writer (their sizes on both sides); one
// item is always let through, so any item fits.
inline constexpr std::uint64_t kBytesAheadLimit = std::uint64_t{64} << 20;
