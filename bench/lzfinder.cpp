// Speed of the LZ encoder's front end in memory: the two match finders over
// every position, and the look-ahead parser with the repeat-distance updates
// the encoder makes, at the 64 KB and 1 MB dictionaries. Prints the median
// of five runs and the finder's work (trie nodes visited and bytes compared)
// per position.
//
//   bench_lzfinder [file]
// Without a file the input is text gathered from /usr/include and
// /usr/share/doc (8 MB).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lz/Hash3MatchFinder.h"
#include "lz/LzParams.h"
#include "lz/LzParser.h"
#include "lz/LzState.h"
#include "lz/PatriciaMatchFinder.h"
#include "lz/SlidingWindow.h"
#include "streams/MemoryStreams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kCorpusSize = 8u << 20;

Bytes GatherText() {
  Bytes corpus;
  for (const char* root : {"/usr/include", "/usr/share/doc"}) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      if (path.extension() == ".gz") continue;
      std::ifstream in(path, std::ios::binary);
      Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) continue;
      corpus.insert(corpus.end(), bytes.begin(), bytes.end());
      if (corpus.size() >= kCorpusSize) {
        corpus.resize(kCorpusSize);
        return corpus;
      }
    }
  }
  return corpus;
}

template <class Body>
double Median(Body body) {
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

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
  Bytes input;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    input = GatherText();
  }
  const double megabytes = static_cast<double>(input.size()) / 1e6;
  std::printf("input: %.1f MB\n", megabytes);
  std::printf("%-8s %14s %14s %12s %10s\n", "dict KB", "finders MB/s", "parser MB/s", "work/pos", "tokens");
  for (std::uint32_t dictSizeKb : {64u, 1024u}) {
    LzParams params;
    SetDictionarySize(dictSizeKb, params);
    std::uint64_t work = 0;
    std::uint32_t tokens = 0;
    const double finders = Median([&] { work = RunFinders(input, params.WindowSize); });
    const double parser = Median([&] { tokens = RunParser(input, params.WindowSize); });
    std::printf("%-8u %14.2f %14.2f %12.1f %10u\n", dictSizeKb, megabytes / finders, megabytes / parser,
                static_cast<double>(work) / static_cast<double>(input.size()), tokens);
  }
  return 0;
}
