// The file of one extracted item, for every front end: made exclusively as a
// new file beside the target's name (never through a link), written, given
// the item's times and attributes, and only then given the name: a good
// item's file replaces whatever had it; a failed item's file is kept only
// where nothing had the name (what was decoded is still worth having), and
// goes otherwise, so the user's file stays as it was. Any other way out (an
// error, an exception passing) removes the new file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/ArchiveRecords.h"
#include "coding/ItemTarget.h"
#include "common/CommandResult.h"
#include "platform/ExtractedFile.h"
#include "streams/CrcStreams.h"

class ItemFileWriter {
 public:
  // Makes the new file for `target`; throws "Can not open <path>" when it
  // cannot be made (no directory, a directory or a file another open holds
  // at the name, no room for a new file).
  explicit ItemFileWriter(const ItemTarget& target);
  ItemFileWriter(const ItemFileWriter&) = delete;
  ItemFileWriter& operator=(const ItemFileWriter&) = delete;

  // The next decoded bytes, written as they are; throws "Can not write
  // <path>" when the system refuses (a full disk).
  void Write(std::span<const std::uint8_t> bytes);
  // Ends the file of an item described by `header` that decoded with
  // `result`: the times and attributes are set (a failure to set them is
  // not an item failure), then the file takes its name as above. Throws
  // "Can not open <path>" when a good item's file cannot take its name.
  void Finish(const ItemHeader& header, CommandResult result);

 private:
  ExtractedFile File;
  std::string Shown;  // the target's path, for the messages
};

// Decoded bytes on their way into an item's file, with their CRC.
class ItemFileCrcOutStream : public CrcOutStream {
 public:
  explicit ItemFileCrcOutStream(ItemFileWriter& file) : File(file) {}

 protected:
  void WriteRaw(std::span<const std::uint8_t> buffer) override { File.Write(buffer); }

 private:
  ItemFileWriter& File;
};
