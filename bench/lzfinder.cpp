// Speed of the LZ encoder's front end in memory: the two match finders over
// every position, and the look-ahead parser with the repeat-distance updates
// the encoder makes, at the 64 KB and 1 MB dictionaries. Prints the median
// of five runs and the finder's work (trie nodes visited and bytes compared)
// per position.
//
//   bench_lzfinder [file]
// Without a file the input is text gathered from /usr/include and
// /usr/share/doc (8 MB).
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "lz/Hash3MatchFinder.h"
#include "lz/LzParams.h"
#include "lz/LzParser.h"
#include "lz/LzState.h"
#include "lz/PatriciaMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

namespace {

using bench::Bytes;
constexpr std::size_t kCorpusSize = 8u << 20;

std::uint64_t RunFinders(const Bytes& input, std::uint32_t windowSize) {
  MemoryInStream source(input);
  const std::uint32_t size = static_cast<std::uint32_t>(input.size());
  SlidingWindow window(source, size, kMaxMatchLength, windowSize);
  PatriciaMatchFinder patricia(window);
  Hash3MatchFinder hash3(window);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    std::uint32_t distance = 0;
    sum += patricia.GetMatch(distance) + distance;
    sum += hash3.GetMatch(distance);
    patricia.Advance();
    hash3.Advance();
    window.Advance();
  }
  return patricia.Work + (sum & 1);
}

std::uint32_t RunParser(const Bytes& input, std::uint32_t windowSize) {
  MemoryInStream source(input);
  const std::uint32_t size = static_cast<std::uint32_t>(input.size());
  LzParser parser(source, windowSize, size);
  LzState state;
  std::uint32_t tokens = 0;
  for (std::uint32_t position = 0; position < size; ++tokens) {
    const LzToken token = parser.GetNext(state);
    if (token.Kind == LzTokenKind::RepeatMatch) {
      state.TakeRepeat(token.RepNumber);
    } else if (token.Kind == LzTokenKind::Match) {
      state.PushDistance(token.Distance);
    }
    state.AfterMatch = token.Kind != LzTokenKind::Literal && token.Length != kMaxMatchLength;
    parser.Advance(token.Length);
    position += token.Length;
  }
  return tokens;
}

}  // namespace

int main(int argc, char** argv) {
  const Bytes input = bench::ReadInput(argc, argv, kCorpusSize);
  const double megabytes = static_cast<double>(input.size()) / 1e6;
  std::printf("input: %.1f MB\n", megabytes);
  std::printf("%-8s %14s %14s %12s %10s\n", "dict KB", "finders MB/s", "parser MB/s", "work/pos", "tokens");
  for (std::uint32_t dictSizeKb : {64u, 1024u}) {
    LzParams params;
    SetDictionarySize(dictSizeKb, params);
    std::uint64_t work = 0;
    std::uint32_t tokens = 0;
    const double finders = bench::MedianSeconds(5, [&] { work = RunFinders(input, params.WindowSize); });
    const double parser = bench::MedianSeconds(5, [&] { tokens = RunParser(input, params.WindowSize); });
    std::printf("%-8u %14.2f %14.2f %12.1f %10u\n", dictSizeKb, megabytes / finders, megabytes / parser,
                static_cast<double>(work) / static_cast<double>(input.size()), tokens);
  }
  return 0;
}
