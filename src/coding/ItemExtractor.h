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
#include "coding/ItemTarget.h"
#include "lz/ScratchShelf.h"
#include "streams/CrcStreams.h"

// Decodes packed data of the item `header` describes from `source` into
// `sink`, reporting to `progress`: 0, 2 (CRC mismatch or damage) or 4 (no
// decoder for the method). Throws "Bad Dict Size" for an LZ item whose
// dictionary size is not one of the nine. The decoder takes its arrays
// from `shelf` when there is one (ScratchShelf).
CommandResult DecodeItemData(const ItemHeader& header, InStream& source, CrcOutStream& sink, ItemProgress& progress,
                             ScratchShelf* shelf = nullptr);

// The same for a worker thread, over packed data read ahead into memory
// (garbled as in the archive): the progress reports, the decoded bytes when
// `keepBytes`, and an error go into `recording`. The result is that of
// DecodeItemData, also 4 for a format version this program cannot decode.
// `shelf`: the worker's (WorkerPool), or none.
CommandResult RecordDecodedItem(const ItemHeader& header, const BlockBuffer& packed, const PasswordGarbler& garbler,
                                bool keepBytes, ItemRecording& recording, std::uint32_t progressMinStep,
                                const std::atomic<bool>* cancelled, ScratchShelf* shelf = nullptr);

class ItemExtractor : public ItemProgress {
 public:
  // `test`: decode and check the CRC only, writing nothing; else extract.
  ItemExtractor(ArchiveReader& reader, bool test) : Reader(reader), Test(test) {}

  // Extracting decodes into a new file for `target` (an ItemFileWriter):
  // the file takes the target's name only as that writer's rules say, and
  // the errors are its "Can not open <path>" and "Can not write <path>";
  // a target that names the archive being read is "Can not open <path>" at
  // once.
  // Testing uses no target.
  CommandResult ExtractItem(const ItemTarget& target);
  // The same for an item a worker has decoded into `recording` with
  // `decodeResult`, described by `header` and `baseName` (the reader has
  // moved on): the reports are replayed in their order and the recorded
  // bytes written as they are (the worker took their CRC), exactly as
  // ExtractItem does while decoding.
  CommandResult ExtractRecordedItem(const ItemHeader& header, std::string_view baseName, const ItemRecording& recording,
                                    CommandResult decodeResult, const ItemTarget& target);
  CommandResult DecodeItem(InStream& source, CrcOutStream& sink);

 protected:
  ArchiveReader& Reader;
  bool Test;

 private:
  void RefuseTheArchive(const ItemTarget& target) const;
};
