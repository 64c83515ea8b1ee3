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
