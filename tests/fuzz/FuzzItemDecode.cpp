// Test-mode decoding of one arbitrary item: the front of the input chooses
// the header (method, dictionary size, sizes, CRC, password), the rest is the
// packed data. The item is written as a one-item archive with a correct
// header CRC and run through the test command, so every method's decoder
// meets arbitrary packed data behind the real reader and pipeline.
//
// Input layout: method selector, dictionary selector, OriginalSize (u32),
// FileCrc (u32), options, then the packed data. The method selector's bits
// 0-1 choose the method, bits 2-3 the threads of the test command (1 to 4;
// with more than one the archive holds the item twice, both decoded by the
// workers ahead of the writer and replayed in order); with bit 7 set, bits
// 0-6 are any method and one thread tests. Options: bit 0 sets the
// garbled flag, bit 4 gives a password; bits 1-2 make PackedSize the data's
// length (00, 11), half of it (01) or 1000 more (10); bit 3 makes the format
// version 4; bits 5-7 all set allow a large OriginalSize.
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
#include "common/RunSettings.h"

namespace {

// Decoding runs until OriginalSize bytes are produced, long after garbage
// packed data has run out, so the size bounds the time of a run. Most runs
// stay below 64 KB; the options' top three bits all set allow up to 2 MB,
// enough to wrap the largest (1 MB) window.
constexpr std::uint32_t kMaxOriginalSize = 1u << 16;
constexpr std::uint32_t kMaxLargeOriginalSize = 1u << 21;
constexpr std::uint8_t kLargeOriginal = 0xE0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t methodByte = in.Byte();
  const std::uint8_t dictByte = in.Byte();
  const std::uint32_t originalField = in.U32();
  const std::uint32_t fileCrc = in.U32();
  const std::uint8_t options = in.Byte();
  const std::uint32_t originalSize =
      originalField % (((options & kLargeOriginal) == kLargeOriginal ? kMaxLargeOriginalSize : kMaxOriginalSize) + 1);
  const std::span<const std::uint8_t> packed = in.Rest();

  ItemHeader header;
  // Mostly the four methods; now and then any byte, for the unknown ones.
  const bool anyMethod = (methodByte & 0x80) != 0;
  header.Method = anyMethod ? static_cast<std::uint8_t>(methodByte & 0x7F) : methodByte & 3;
  const std::uint32_t threads = anyMethod ? 1 : 1 + ((methodByte >> 2) & 3);
  // Mostly the nine sizes; now and then any value, for "Bad Dict Size".
  header.DictSizeKb =
      (dictByte & 0x80) != 0 ? static_cast<std::uint16_t>(dictByte & 0x7F) : kFuzzDictSizes[dictByte % 9];
  header.FormatVersion = (options & 0x08) != 0 ? 4 : kFormatVersion;
  header.OriginalSize = originalSize;
  header.FileCrc = fileCrc;
  header.HostOs = kHostOsWin32;
  header.ItemFlags = (options & 0x01) != 0 ? ITEM_FLAG_GARBLED : 0;
  // The packed size is the data's length, or (a damaged header) shorter or
  // longer than the data the archive holds.
  std::uint32_t packedSize = static_cast<std::uint32_t>(packed.size());
  if ((options & 0x06) == 0x02) packedSize /= 2;
  if ((options & 0x06) == 0x04) packedSize += 1000;
  header.PackedSize = packedSize;
  const std::string_view name = "F.BIN";
  header.NameLength = static_cast<std::uint16_t>(name.size());
  header.HeaderSize = static_cast<std::uint16_t>(kItemHeaderSize + name.size());
  header.HeaderCrc = ComputeHeaderCrc(header, name);

  std::vector<std::uint8_t> archive;
  const ArchiveHeaderBytes start = SerializeArchiveHeader(ArchiveHeader{});
  archive.insert(archive.end(), start.begin(), start.end());
  const ItemHeaderBytes bytes = SerializeItemHeader(header);
  for (std::uint32_t copy = 0; copy < (threads > 1 ? 2u : 1u); ++copy) {
    archive.insert(archive.end(), bytes.begin(), bytes.end());
    archive.insert(archive.end(), name.begin(), name.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
  }
  const std::string path = WriteScratchFile("ITEM.ZOQ", archive);

  gRunSettings = RunSettings{};
  gRunSettings.Threads = threads;
  MaskList all;
  all.AddMask("*.*");
  ArchiveReader reader;
  try {
    reader.Open(all, path);
    if ((options & 0x10) != 0) reader.SetPassword("fuzz");
    (void)Extract(reader, kExtractTest);
  } catch (const TTMyException&) {
  }
  return 0;
}
