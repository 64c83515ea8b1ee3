// Speed of the entropy and LZ coders in memory: method 1 packing and
// unpacking, binary decisions of the arithmetic coder through a BitModel,
// and the LZ coders at the largest dictionary. Prints the median of several
// runs of each.
//
//   bench_coders [file [lzMegabytes]]
// Without a file the input is text gathered from /usr/include and
// /usr/share/doc (20 MB). The LZ coders run on the first lzMegabytes MB of
// it (default 4: the encoder's match finder makes it the slow one).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "entropy/BitModel.h"
#include "entropy/Method1Decoder.h"
#include "entropy/Method1Encoder.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzParams.h"
#include "streams/MemoryStreams.h"

namespace {

using bench::Bytes;
using bench::Median;
using bench::Seconds;
constexpr std::size_t kCorpusSize = 20u << 20;

// `extra`: the LzParams of the LZ coders.
template <class E, class... Extra>
Bytes Pack(const Bytes& input, const Extra&... extra) {
  MemoryInStream in(input);
  MemoryOutStream out;
  {
    E encoder(in, static_cast<std::uint32_t>(input.size()), out, extra...);
    encoder.SizeLimit = static_cast<std::uint32_t>(input.size());
    encoder.Code();
    encoder.Finish();
  }
  return out.Data;
}

template <class D, class... Extra>
Bytes Unpack(const Bytes& packed, std::uint32_t size, const Extra&... extra) {
  MemoryInStream in(packed);
  MemoryOutStream out;
  out.Data.reserve(size);
  {
    D decoder(out, in, static_cast<std::uint32_t>(packed.size()), size, extra...);
    decoder.SizeLimit = size;
    decoder.Code();
    decoder.Finish();
  }
  return out.Data;
}

template <class E, class D, class... Extra>
void MeasureCoder(const char* name, const Bytes& input, int runs, const Extra&... extra) {
  const double mb = static_cast<double>(input.size()) / 1e6;
  Bytes packed;
  std::vector<double> packTimes;
  std::vector<double> unpackTimes;
  for (int i = 0; i < runs; ++i) packTimes.push_back(Seconds([&] { packed = Pack<E>(input, extra...); }));
  bool same = true;
  for (int i = 0; i < runs; ++i)
    unpackTimes.push_back(
        Seconds([&] { same &= Unpack<D>(packed, static_cast<std::uint32_t>(input.size()), extra...) == input; }));
  std::printf("%-10s %8.2f MB -> %8.2f MB  compress %7.2f MB/s  decompress %7.2f MB/s  (median of %d)%s\n", name, mb,
              static_cast<double>(packed.size()) / 1e6, mb / Median(packTimes), mb / Median(unpackTimes), runs,
              same ? "" : "  MISMATCH");
}

void MeasureBitDecisions(int runs) {
  constexpr std::uint32_t kDecisions = 50'000'000;
  // Bits with a drifting bias, through 256 models picked by the last bits.
  std::vector<std::uint8_t> bits(kDecisions);
  std::mt19937 rng(1);
  for (std::uint32_t i = 0; i < kDecisions; ++i) bits[i] = (rng() % 1000) < 200 + (i >> 16) % 600 ? 1 : 0;
  MemoryOutStream out;
  std::vector<double> encodeTimes;
  std::vector<double> decodeTimes;
  for (int r = 0; r < runs; ++r) {
    out.Data.clear();
    encodeTimes.push_back(Seconds([&] {
      ArithmeticEncoder coder(out);
      std::vector<BitModel> models(256);
      std::uint32_t context = 0;
      for (std::uint8_t bit : bits) {
        models[context].Encode(coder, bit);
        context = ((context << 1) | bit) & 0xFF;
      }
      coder.Finish();
    }));
  }
  bool same = true;
  for (int r = 0; r < runs; ++r) {
    decodeTimes.push_back(Seconds([&] {
      MemoryInStream in(out.Data);
      ArithmeticDecoder coder(in, static_cast<std::uint32_t>(out.Data.size()));
      std::vector<BitModel> models(256);
      std::uint32_t context = 0;
      for (std::uint8_t bit : bits) {
        const std::uint32_t decoded = models[context].Decode(coder);
        same &= decoded == bit;
        context = ((context << 1) | decoded) & 0xFF;
      }
    }));
  }
  std::printf("BitModel   %u decisions  encode %6.1f M/s  decode %6.1f M/s  (median of %d)%s\n", kDecisions,
              kDecisions / Median(encodeTimes) / 1e6, kDecisions / Median(decodeTimes) / 1e6, runs,
              same ? "" : "  MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
  Bytes input = bench::ReadInput(argc, argv, kCorpusSize);
  if (input.empty()) {
    std::fprintf(stderr, "no input\n");
    return 1;
  }
  std::printf("input: %s, %zu bytes\n", argc > 1 ? argv[1] : "text of /usr/include and /usr/share/doc", input.size());
  MeasureCoder<Method1Encoder, Method1Decoder>("method 1", input, 5);
  MeasureBitDecisions(5);
  std::size_t lzSize = 4u << 20;
  if (argc > 2) lzSize = static_cast<std::size_t>(std::stoul(argv[2])) << 20;
  input.resize(std::min(input.size(), lzSize));
  MeasureCoder<LzEncoder, LzDecoder>("LZ -md1024", input, 3, LzParamsFor(1024));
  return 0;
}
