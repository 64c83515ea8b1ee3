// Arbitrary bytes as an archive file: the reader's walk over them and both
// list modes. Errors of the program's own kind are the expected outcome of
// damaged input; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "archive/ArchiveReader.h"
#include "archive/Commands.h"
#include "cli/Exceptions.h"
#include "cli/MaskList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = WriteScratchFile("FUZZ.ZOQ", std::span<const std::uint8_t>(data, size));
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
  return 0;
}
