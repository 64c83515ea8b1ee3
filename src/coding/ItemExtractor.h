// Decodes the archive reader's current item to a file, or only checks it
// (test mode), and compares the CRC of the decoded bytes with FileCrc.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/ArchiveReader.h"
#include "common/Coder.h"
#include "coding/ItemProgress.h"
#include "streams/CrcStreams.h"

// Results of ExtractItem and DecodeItem.
inline constexpr int kItemOk = 0;
inline constexpr int kItemCrcError = 2;       // damaged data or wrong password
inline constexpr int kItemUnsupported = 4;    // format version or method

class ItemExtractor : public ItemProgress {
 public:
  // mode 2 tests, any other value extracts.
  ItemExtractor(ArchiveReader& reader, std::uint32_t mode) : Reader(reader), Mode(mode) {}

  // Extract mode writes the file at `destinationPath` (an existing file there
  // has been removed by the caller; otherwise it is truncated), then gives it
  // the item's times and attributes whatever the result. Throws "Can not open
  // <path>" when it cannot be opened for writing.
  int ExtractItem(std::string_view destinationPath);
  int DecodeItem(InStream& source, CrcOutStream& sink);
  // 0, or 2 when the decoder stopped advancing before the item's end.
  int RunDecoder(Decoder& decoder);

 protected:
  ArchiveReader& Reader;
  std::uint32_t Mode;
};
