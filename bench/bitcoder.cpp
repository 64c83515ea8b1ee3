// Binary decisions per second of the arithmetic coder, in memory: raw
// decisions at a fixed split of 8192, decisions through an adaptive BitModel
// (the LZ coder's flags and literal bits), and method 1's decisions through
// its one BinaryCountModel. Prints the median of several runs of each.
//
//   bench_bitcoder [millions of decisions, default 20] [runs, default 5]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "entropy/ArithmeticDecoder.h"
#include "entropy/ArithmeticEncoder.h"
#include "entropy/BinaryCountModel.h"
#include "entropy/BitModel.h"
#include "streams/MemoryStreams.h"

namespace {

using bench::Median;
using bench::Seconds;

// Encodes every bit through `encode`, then decodes them through `decode`
// from the packed bytes, `runs` times each; prints the medians.
template <class Encode, class Decode>
void Measure(const char* name, const std::vector<std::uint8_t>& bits, int runs, Encode encode, Decode decode) {
  MemoryOutStream out;
  std::vector<double> encodeTimes, decodeTimes;
  for (int r = 0; r < runs; ++r) {
    out.Data.clear();
    encodeTimes.push_back(Seconds([&] {
      ArithmeticEncoder coder(out);
      encode(coder, bits);
      coder.Finish();
    }));
  }
  std::size_t wrong = 0;
  for (int r = 0; r < runs; ++r) {
    decodeTimes.push_back(Seconds([&] {
      MemoryInStream in(out.Data);
      ArithmeticDecoder coder(in, static_cast<std::uint32_t>(out.Data.size()));
      wrong = decode(coder, bits);
    }));
  }
  const double n = static_cast<double>(bits.size());
  std::printf("%-22s %5.1f M decisions -> %6.2f MB  encode %6.1f M/s  decode %6.1f M/s  (median of %d)%s\n", name,
              n / 1e6, static_cast<double>(out.Data.size()) / 1e6, n / Median(encodeTimes) / 1e6,
              n / Median(decodeTimes) / 1e6, runs, wrong ? "  MISMATCH" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = static_cast<std::size_t>(argc > 1 ? std::atof(argv[1]) * 1e6 : 20e6);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // Bits with a bias that drifts from about 1 in 5 to 4 in 5 and back.
  std::vector<std::uint8_t> bits(count);
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < count; ++i) bits[i] = (rng() % 1000) < 200 + (i >> 16) % 600 ? 1 : 0;

  constexpr std::uint32_t kSplit = 8192 * 2 / 3;  // a fixed probability of 1/3 for a one
  Measure(
      "raw, total 8192", bits, runs,
      [](auto& coder, const std::vector<std::uint8_t>& b) {
        for (std::uint8_t bit : b) coder.Encode(bit ? kSplit : 0, bit ? 8192 : kSplit, 8192);
      },
      [](auto& coder, const std::vector<std::uint8_t>& b) {
        std::size_t wrong = 0;
        for (std::uint8_t bit : b) {
          const std::uint32_t decoded = coder.GetTarget(8192) >= kSplit;
          coder.Decode(decoded ? kSplit : 0, decoded ? 8192 : kSplit, 8192);
          wrong += decoded != bit;
        }
        return wrong;
      });
  Measure(
      "BitModel", bits, runs,
      [](auto& coder, const std::vector<std::uint8_t>& b) {
        BitModel model;
        for (std::uint8_t bit : b) model.Encode(coder, bit);
      },
      [](auto& coder, const std::vector<std::uint8_t>& b) {
        BitModel model;
        std::size_t wrong = 0;
        for (std::uint8_t bit : b) wrong += model.Decode(coder) != bit;
        return wrong;
      });
  Measure(
      "BinaryCountModel (m1)", bits, runs,
      [](auto& coder, const std::vector<std::uint8_t>& b) {
        BinaryCountModel model(kMethod1CountParameter);
        for (std::uint8_t bit : b) model.EncodeBit(coder, bit);
      },
      [](auto& coder, const std::vector<std::uint8_t>& b) {
        BinaryCountModel model(kMethod1CountParameter);
        std::size_t wrong = 0;
        for (std::uint8_t bit : b) wrong += model.DecodeBit(coder) != bit;
        return wrong;
      });
  return 0;
}
