// What every fuzz target shares: a private scratch directory for the files a
// target makes (so that nothing a target does can reach other files),
// standard output and input on /dev/null, and the helpers that take fields
// from fuzz bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Makes a fresh empty directory under the temporary directory, removed again
// at a normal exit, and points stdout and stdin at /dev/null. Called once
// from LLVMFuzzerInitialize. The working directory stays as it is, so that
// libFuzzer's relative corpus paths keep working.
void PrepareScratchDirectory();
// The scratch directory, absolute.
const std::string& ScratchDirectory();

// Replaces the file `name` in the scratch directory by `bytes` and returns
// its absolute path.
std::string WriteScratchFile(const std::string& name, std::span<const std::uint8_t> bytes);

// Takes fixed-size fields from the front of the fuzz input; past its end
// every field reads as zero.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : Bytes(data, size) {}
  std::uint8_t Byte() { return Position < Bytes.size() ? Bytes[Position++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t U32() { return U16() | static_cast<std::uint32_t>(U16()) << 16; }
  std::span<const std::uint8_t> Rest() const { return Bytes.subspan(std::min(Position, Bytes.size())); }

 private:
  std::span<const std::uint8_t> Bytes;
  std::size_t Position = 0;
};

// The archive with the right HeaderCrc written into each item whose header
// and name lie inside its bytes, walking the items as the reader does (the
// next item behind the name and PackedSize bytes of data). Random bytes
// almost never carry a matching CRC: this lets arbitrary field values reach
// the code behind the header check.
std::vector<std::uint8_t> WithHeaderCrcsMended(std::span<const std::uint8_t> archive);

// The nine dictionary sizes in KB, indexed 0 to 8.
inline constexpr std::uint16_t kFuzzDictSizes[] = {2, 4, 8, 16, 64, 128, 256, 512, 1024};
