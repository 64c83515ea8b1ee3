/*
 * Turns each refusal to create, write or name the file into an exception carrying the target's
 * path; Finish settles the name, so it comes after the last Write.
 */
#include "coding/ItemFileWriter.h"

#include "common/ConsoleName.h"
#include "common/Exceptions.h"
#include "platform/TestPause.h"

ItemFileWriter::ItemFileWriter(const ItemTarget& target) : Shown(target.Path()) {
  if (!File.Create(target.Directory(), target.FileName()))
    throw TTMyExceptionMessage(TextWithName("Can not open ", Shown));
}

void ItemFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (!File.Write(bytes)) throw TTMyExceptionMessage(TextWithName("Can not write ", Shown));
}

void ItemFileWriter::Finish(const ItemHeader& header, CommandResult result) {
  ZOQ_TEST_PAUSE("extract");
  // Set through the new file before it takes the name.
  File.SetTimes(header.CreationTime, header.LastAccessTime, header.LastWriteTime);
  File.SetAttributes(header.Attributes);
  if (result == kResultOk) {
    if (!File.CommitReplacing()) throw TTMyExceptionMessage(TextWithName("Can not open ", Shown));
  } else {
    // The outcome is not checked: the name may well be taken, and the caller already holds the
    // failed result.
    File.CommitIfFree();
  }
}
