// Speed of the LZ decoder alone, in memory: the packed data of the first item
// of each archive named (method 2 or 3, as `zoq32 a` made it, not garbled)
// decoded again and again into a sink that only takes the CRC, as `t` does
// after reading the archive. Prints the median and the fastest of the runs
// in MB/s of original bytes, the fastest run's processor time (the thread's
// own, without the waits for a core on a busy machine), and checks the CRC.
// With no file reading or process start in the runs, their spread is smaller
// than that of whole `t` runs, which bench/targets.sh times against xz.
//
//   bench_lzdecode [-n runs] ARCHIVE...     (runs: 15)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "archive/ArchiveRecords.h"
#include "lz/LzDecoder.h"
#include "lz/LzParams.h"
#include "streams/CrcStreams.h"
#include "streams/DeltaOutStream.h"
#include "streams/MemoryStreams.h"

namespace {

using bench::Bytes;

struct Item {
  ItemHeader Header;
  Bytes Packed;
};

bool FirstItem(const Bytes& archive, Item& item) {
  if (archive.size() < kArchiveHeaderSize + kItemHeaderSize) return false;
  ItemHeaderBytes header;
  std::copy_n(archive.begin() + kArchiveHeaderSize, kItemHeaderSize, header.begin());
  item.Header = ParseItemHeader(header);
  const std::size_t start = kArchiveHeaderSize + kItemHeaderSize + item.Header.NameLength;
  if (start + item.Header.PackedSize > archive.size()) return false;
  item.Packed.assign(archive.begin() + static_cast<std::ptrdiff_t>(start),
                     archive.begin() + static_cast<std::ptrdiff_t>(start + item.Header.PackedSize));
  return (item.Header.Method == 2 || item.Header.Method == 3) && (item.Header.ItemFlags & ITEM_FLAG_GARBLED) == 0;
}

// Decodes the item once; returns its CRC.
std::uint32_t DecodeOnce(const Item& item, const LzParams& params) {
  MemoryInStream in(item.Packed);
  NullCrcOutStream crc;
  DeltaOutStream delta(crc);
  OutStream& sink = item.Header.Method == 3 ? static_cast<OutStream&>(delta) : crc;
  const std::uint32_t size = item.Header.OriginalSize;
  {
    LzDecoder decoder(sink, in, item.Header.PackedSize, size, params);
    decoder.SizeLimit = size;
    decoder.Code();
    decoder.Finish();
  }
  return crc.GetCrc();
}

// Processor seconds of this thread.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      names.emplace_back(argv[i]);
  }
  if (names.empty()) {
    std::fprintf(stderr, "usage: bench_lzdecode [-n runs] ARCHIVE...\n");
    return 1;
  }
  int status = 0;
  for (const std::string& name : names) {
    Item item;
    if (!FirstItem(bench::ReadFile(name), item)) {
      std::fprintf(stderr, "%s: no first item of method 2 or 3\n", name.c_str());
      status = 1;
      continue;
    }
    const LzParams params = LzParamsFor(item.Header.DictSizeKb);
    std::vector<double> times;
    std::vector<double> processorTimes;
    bool same = true;
    for (int run = 0; run < runs; ++run) {
      const double start = ThreadSeconds();
      times.push_back(bench::Seconds([&] { same &= DecodeOnce(item, params) == item.Header.FileCrc; }));
      processorTimes.push_back(ThreadSeconds() - start);
    }
    const double mb = item.Header.OriginalSize / 1e6;
    const double fastest = *std::min_element(times.begin(), times.end());
    std::printf(
        "%-28s %8.2f MB  median %7.2f MB/s %7.1f ms  fastest %7.2f MB/s %7.1f ms  processor %7.1f ms  (%d runs)%s\n",
        name.c_str(), mb, mb / bench::Median(times), 1e3 * bench::Median(times), mb / fastest, 1e3 * fastest,
        1e3 * *std::min_element(processorTimes.begin(), processorTimes.end()), runs, same ? "" : "  CRC MISMATCH");
    if (!same) status = 2;
  }
  return status;
}
