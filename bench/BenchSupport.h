// What the benchmark programs share: wall-clock timing, medians of several
// runs, and the input (a file named on the command line, else text gathered
// from /usr/include and /usr/share/doc).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

template <class Body>
double Seconds(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of `runs` runs of `body`.
template <class Body>
double MedianSeconds(int runs, Body&& body) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) times.push_back(Seconds(body));
  return Median(std::move(times));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first `size` bytes of the text files (no zero byte, not .gz) under
// /usr/include and /usr/share/doc, in path order.
inline Bytes GatherText(std::size_t size) {
  Bytes corpus;
  for (const char* root : {"/usr/include", "/usr/share/doc"}) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file(error) && !it->is_symlink(error)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      if (path.extension() == ".gz") continue;
      const Bytes bytes = ReadFile(path);
      if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) continue;
      corpus.insert(corpus.end(), bytes.begin(), bytes.end());
      if (corpus.size() >= size) {
        corpus.resize(size);
        return corpus;
      }
    }
  }
  return corpus;
}

// The file named by argv[1], else `textSize` bytes of gathered text.
inline Bytes ReadInput(int argc, char** argv, std::size_t textSize) {
  return argc > 1 ? ReadFile(argv[1]) : GatherText(textSize);
}

}  // namespace bench
