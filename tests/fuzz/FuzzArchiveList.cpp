// Arbitrary bytes as an archive file: the reader's walk over them and both
// list modes. Errors of the program's own kind are the expected outcome of
// damaged input; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
//
// Each input is run twice: as it is, and with the HeaderCrc of every item
// the walk reaches made right. Random bytes almost never carry a matching
// CRC, so without the second pass the fuzzer would seldom see a listing of
// arbitrary field values (times, sizes, methods, host systems, long names).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveRecords.h"
#include "commands/Commands.h"
#include "common/Exceptions.h"
#include "platform/MaskList.h"

namespace {

// Walks the items the way the reader does (the next item behind the name and
// PackedSize bytes of data) and writes the right HeaderCrc into each whose header and name
// lie inside the bytes.
std::vector<std::uint8_t> WithHeaderCrcsMended(std::span<const std::uint8_t> archive) {
  std::vector<std::uint8_t> mended(archive.begin(), archive.end());
  std::uint64_t position = kArchiveHeaderSize;
  while (position + kItemHeaderSize <= mended.size()) {
    ItemHeaderBytes bytes;
    std::copy_n(mended.begin() + static_cast<std::ptrdiff_t>(position), kItemHeaderSize, bytes.begin());
    const ItemHeader header = ParseItemHeader(bytes);
    const std::uint64_t nameStart = position + kItemHeaderSize;
    if (nameStart + header.NameLength > mended.size()) break;
    const std::string_view name(reinterpret_cast<const char*>(mended.data() + nameStart), header.NameLength);
    const std::uint32_t crc = ComputeHeaderCrc(header, name);
    for (std::size_t i = 0; i < 4; ++i)
      mended[static_cast<std::size_t>(position) + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    position = nameStart + header.NameLength + header.PackedSize;
  }
  return mended;
}

void ListAndWalk(std::span<const std::uint8_t> bytes) {
  const std::string path = WriteScratchFile("FUZZ.ZOQ", bytes);
  MaskList all;
  all.AddMask("*.*");
  for (const bool verbose : {false, true}) {
    ArchiveReader reader;
    try {
      reader.Open(all, path);
      if (reader.IsArchive()) List(reader, verbose);
    } catch (const TTMyException&) {
    }
  }
  // The walk that update and delete use: every item, whatever its name.
  ArchiveReader reader;
  try {
    reader.Open(all, path);
    if (reader.IsArchive()) {
      while (reader.NextItem() != 0) {
      }
    }
  } catch (const TTMyException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  ListAndWalk(input);
  ListAndWalk(WithHeaderCrcsMended(input));
  return 0;
}
