// Codes one file into the archive writer's current item: tries the run's
// method chain until a method makes the file smaller, cutting the archive
// back between attempts, and always ends with one accepted method.
#pragma once

#include <cstdint>

#include "archive/ArchiveWriter.h"
#include "common/Coder.h"
#include "common/RunSettings.h"
#include "coding/ItemProgress.h"
#include "streams/CrcStreams.h"

class ItemCompressor : public ItemProgress {
 public:
  // `settings` gives the method chain, the dictionary size and the threads;
  // it is only read, and must outlive the compressor.
  ItemCompressor(ArchiveWriter& writer, const RunSettings& settings) : Writer(writer), Settings(settings) {}

  // Before the call the writer's current item has its name (the path of the
  // file, relative to the current directory), OriginalSize, times and
  // attributes. Afterwards PackedSize, FileCrc, Method and DictSizeKb are set
  // and the packed data is written. Throws "Can not open <name>" when the file
  // cannot be opened, and a message naming the file when it yields fewer
  // bytes than its size. Returns 0.
  int CompressItem();
  // The same with the bytes taken from `source` (OriginalSize of them)
  // instead of the file of the item's name; `source` is rewound between the
  // methods of the chain.
  int CompressItem(RewindableCrcInStream& source);
  int RunEncoder(Encoder& encoder);

 protected:
  ArchiveWriter& Writer;
  const RunSettings& Settings;
};
