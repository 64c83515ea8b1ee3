#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string gScratch;

}  // namespace

void PrepareScratchDirectory() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "zoq-fuzz.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  gScratch = pattern;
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
