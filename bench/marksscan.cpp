// Speed of the position-marks weighing kernels side by side in one run: each
// kernel this CPU runs weighs 256 candidates (16 chunks) and 16 candidates
// (1 chunk, the units of class 1) at spread-out places of a 2 MB table of
// marks, the size of the table at the 1 MB dictionary. Prints the median
// nanoseconds per scan of several runs and the ratio to the portable kernel.
//
//   bench_marksscan [runs]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "lz/PositionMarksScan.h"

namespace {

struct KindName {
  MarksScanKind Kind;
  const char* Name;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  constexpr std::uint32_t kEntries = 1048048 + 300;
  constexpr std::uint32_t kScans = 200000;
  std::mt19937 rng(1);
  std::vector<std::uint16_t> marks(kEntries);
  for (std::uint16_t& m : marks)
    m = static_cast<std::uint16_t>((rng() % 4 == 0 ? (2 + rng() % 20) << 8 : 0) | (1 + rng() % 12));
  std::vector<std::uint32_t> ends(kScans);
  std::vector<std::uint32_t> lengths(kScans);
  for (std::uint32_t i = 0; i < kScans; ++i) {
    ends[i] = kScanMaxCandidates + rng() % (kEntries - kScanMaxCandidates);
    lengths[i] = 2 + rng() % 12;
  }
  const KindName kinds[] = {
      {MarksScanKind::Portable, "portable"}, {MarksScanKind::Sse2, "sse2"}, {MarksScanKind::Avx2, "avx2"}};
  std::printf("%-10s %14s %14s\n", "kernel", "ns/256 cand.", "ns/16 cand.");
  double portable[2] = {0, 0};
  for (const KindName& k : kinds) {
    if (!MarksScanAvailable(k.Kind)) {
      std::printf("%-10s %14s\n", k.Name, "(not on this CPU)");
      continue;
    }
    const MarksScanFunction scan = MarksScanFor(k.Kind);
    double perScan[2];
    for (int width = 0; width < 2; ++width) {
      const std::uint32_t chunks = width == 0 ? 16 : 1;
      std::uint64_t check = 0;
      const double seconds = bench::MedianSeconds(runs, [&] {
        std::uint64_t blocks[kScanBlockCount];
        for (std::uint32_t i = 0; i < kScans; ++i) check += scan(marks.data() + ends[i], chunks, lengths[i], blocks);
      });
      perScan[width] = seconds * 1e9 / kScans;
      if (check == 1) std::printf(" ");  // keeps the scans from being dropped
    }
    if (k.Kind == MarksScanKind::Portable) {
      portable[0] = perScan[0];
      portable[1] = perScan[1];
    }
    std::printf("%-10s %9.1f %4.2fx %9.1f %4.2fx\n", k.Name, perScan[0], portable[0] / perScan[0], perScan[1],
                portable[1] / perScan[1]);
  }
  return 0;
}
