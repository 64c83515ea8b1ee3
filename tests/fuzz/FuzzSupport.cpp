#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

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
  for (int attempt = 0; gScratch.empty(); ++attempt) {
    if (attempt == 100) std::abort();
    const fs::path candidate = fs::temp_directory_path() / ("zoq-fuzz-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) gScratch = candidate.string();
  }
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
