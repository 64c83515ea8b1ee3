/*
 * Holds the one scratch path shared by the functions below and repairs header CRCs in a fuzzed
 * archive. PrepareScratchDirectory must run before WriteScratchFile, which builds its paths from
 * that shared string. The CRC repair works on its own copy and touches no files.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "archive/ArchiveRecords.h"

namespace {

std::string gScratch;

// Fork mode starts a new process for every job, each with its own scratch
// directory; a normal exit takes it away again.
void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(gScratch, ignored);
}

}  // namespace

void PrepareScratchDirectory() {
  namespace fs = std::filesystem;
  std::random_device random;
  // create_directory returns false for a name that already exists, so an existing directory is
  // never adopted and another random name is tried, up to 100 times.
  for (int attempt = 0; gScratch.empty(); ++attempt) {
    if (attempt == 100) std::abort();
    const fs::path candidate = fs::temp_directory_path() / ("zoq-fuzz-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) gScratch = candidate.string();
  }
  // gScratch was constructed before this registration, so the handler runs before its destructor.
  std::atexit(RemoveScratchDirectory);
  // The program under test reports on stdout; libFuzzer itself uses stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
}

const std::string& ScratchDirectory() { return gScratch; }

std::string WriteScratchFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  const std::string path = gScratch + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
  return path;
}

std::vector<std::uint8_t> WithHeaderCrcsMended(std::span<const std::uint8_t> archive) {
  std::vector<std::uint8_t> mended(archive.begin(), archive.end());
  // The position is 64-bit so that adding a large PackedSize cannot wrap it back into the archive.
  std::uint64_t position = kArchiveHeaderSize;
  while (position + kItemHeaderSize <= mended.size()) {
    ItemHeaderBytes bytes;
    std::copy_n(mended.begin() + static_cast<std::ptrdiff_t>(position), kItemHeaderSize, bytes.begin());
    const ItemHeader header = ParseItemHeader(bytes);
    const std::uint64_t nameStart = position + kItemHeaderSize;
    if (nameStart + header.NameLength > mended.size()) break;
    const std::string_view name(reinterpret_cast<const char*>(mended.data() + nameStart), header.NameLength);
    const std::uint32_t crc = ComputeHeaderCrc(header, name);
    // The CRC fills the header's first four bytes, lowest byte first: 0x11223344 is stored as 44
    // 33 22 11.
    for (std::size_t i = 0; i < 4; ++i)
      mended[static_cast<std::size_t>(position) + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    // A PackedSize reaching past the end stops the loop, with this item already mended.
    position = nameStart + header.NameLength + header.PackedSize;
  }
  return mended;
}
