// Speed of the LZ encoder's front end in memory: the bit-branching and the
// byte-branching trie (each beside the hash finder) over every position, and
// the look-ahead parser with the repeat-distance updates the encoder makes,
// at the 64 KB and 1 MB dictionaries. Prints the median of three runs and
// each trie's work per position.
//
//   bench_lzfinder [file]
// Without a file the input is text gathered from /usr/include and
// /usr/share/doc (8 MB).
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "lz/BytePatriciaMatchFinder.h"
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

// Work per position as each finder counts it: the bit-branching trie its
// nodes visited plus bytes compared (always counted); the byte-branching
// trie the nodes on its search paths and its hash slots read (counted only
// in a build with ZOQ_FINDER_COUNTS, else 0).
struct FinderWork {
  double Nodes = 0;
  double Walked = 0;
  double Probes = 0;
};

FinderWork WorkOf(const PatriciaMatchFinder& finder, double positions) {
  return {static_cast<double>(finder.Work) / positions, 0, 0};
}
FinderWork WorkOf(const BytePatriciaMatchFinder& finder, double positions) {
  return {static_cast<double>(finder.PathNodes) / positions, static_cast<double>(finder.WalkedNodes) / positions,
          static_cast<double>(finder.Probes) / positions};
}

template <class Finder>
FinderWork RunFinders(const Bytes& input, std::uint32_t windowSize) {
  MemoryInStream source(input);
  const std::uint32_t size = static_cast<std::uint32_t>(input.size());
  SlidingWindow window(source, size, kMaxMatchLength, windowSize);
  Finder patricia(window);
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
  FinderWork work = WorkOf(patricia, static_cast<double>(size));
  work.Probes += (sum & 1) * 1e-30;  // keeps the results live
  return work;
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
  std::printf("%-8s %11s %11s %11s %11s %11s %11s %11s %11s\n", "dict KB", "bit MB/s", "byte MB/s", "speedup",
              "parser MB/s", "bit work", "byte path", "byte walked", "byte probes");
  for (std::uint32_t dictSizeKb : {64u, 1024u}) {
    LzParams params;
    SetDictionarySize(dictSizeKb, params);
    FinderWork bitWork;
    FinderWork byteWork;
    const double bit =
        bench::MedianSeconds(3, [&] { bitWork = RunFinders<PatriciaMatchFinder>(input, params.WindowSize); });
    const double byte =
        bench::MedianSeconds(3, [&] { byteWork = RunFinders<BytePatriciaMatchFinder>(input, params.WindowSize); });
    const double parser = bench::MedianSeconds(3, [&] { RunParser(input, params.WindowSize); });
    std::printf("%-8u %11.2f %11.2f %11.2f %11.2f %11.1f %11.1f %11.1f %11.1f\n", dictSizeKb, megabytes / bit,
                megabytes / byte, bit / byte, megabytes / parser, bitWork.Nodes, byteWork.Nodes, byteWork.Walked,
                byteWork.Probes);
  }
  return 0;
}
