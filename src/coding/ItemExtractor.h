// Decodes the archive reader's current item to a file, or only checks it
// (test mode), and compares the CRC of the decoded bytes with FileCrc.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/ArchiveReader.h"
#include "common/Coder.h"
#include "common/CommandResult.h"
#include "coding/ItemProgress.h"
#include "coding/ItemRecording.h"
#include "platform/DirectoryHandle.h"
#include "streams/CrcStreams.h"

// Decodes packed data of the item `header` describes from `source` into
// `sink`, reporting to `progress`: 0, 2 (CRC mismatch or damage) or 4 (no
// decoder for the method). Throws "Bad Dict Size" for an LZ item whose
// dictionary size is not one of the nine.
CommandResult DecodeItemData(const ItemHeader& header, InStream& source, CrcOutStream& sink, ItemProgress& progress);

// The same for a worker thread, over packed data read ahead into memory
// (garbled as in the archive): the progress reports, the decoded bytes when
// `keepBytes`, and an error go into `recording`. The result is that of
// DecodeItemData, also 4 for a format version this program cannot decode.
CommandResult RecordDecodedItem(const ItemHeader& header, std::span<const std::uint8_t> packed,
                                const PasswordGarbler& garbler, bool keepBytes, ItemRecording& recording,
                                std::uint32_t progressMinStep, const std::atomic<bool>* cancelled);

class ItemExtractor : public ItemProgress {
 public:
  // mode 2 tests, any other value extracts.
  ItemExtractor(ArchiveReader& reader, std::uint32_t mode) : Reader(reader), Mode(mode) {}

  // Extract mode decodes into a new file beside `name` in `directory` and
  // gives it the item's times and attributes. A good item's file then takes
  // the name, replacing any file there; a failed item's file takes it only
  // when no file has the name (what was decoded is still worth having), and
  // is removed otherwise, so the user's file stays as it was. Throws "Can
  // not open <shown>" when the file cannot be made, "Can not write <shown>"
  // when a write fails; the new file is removed on every such way out.
  CommandResult ExtractItem(const DirectoryHandle& directory, std::string_view name, std::string_view shown);
  // The same for an item a worker has decoded into `recording` with
  // `decodeResult`, described by `header` and `baseName` (the reader has
  // moved on): the file is made, the recorded bytes written and the reports
  // replayed in their order, exactly as ExtractItem does while decoding.
  CommandResult ExtractRecordedItem(const ItemHeader& header, std::string_view baseName, const ItemRecording& recording,
                                    CommandResult decodeResult, const DirectoryHandle& directory, std::string_view name,
                                    std::string_view shown);
  CommandResult DecodeItem(InStream& source, CrcOutStream& sink);

 protected:
  ArchiveReader& Reader;
  std::uint32_t Mode;
};
