// Codes one file into the archive writer's current item: tries the run's
// method chain until a method makes the file smaller, cutting the archive
// back between attempts, and always ends with one accepted method.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/ArchiveWriter.h"
#include "common/Coder.h"
#include "common/TaskExecutor.h"
#include "common/RunSettings.h"
#include "coding/ItemProgress.h"
#include "coding/ItemRecording.h"
#include "lz/ScratchShelf.h"
#include "streams/Stream.h"
#include "streams/CrcStreams.h"

// Where the packed data of the method chain's attempts goes: the archive
// (cut back between attempts) or a worker's recording.
class PackedItemSink : public OutStream {
 public:
  // The next attempt begins: what the last one wrote is dropped, the count is
  // 0 and the password starts from its first byte.
  virtual void Restart() = 0;
  virtual std::uint32_t Count() const = 0;
};

// The header fields that coding a file decides.
struct CompressedFields {
  std::uint32_t PackedSize = 0;
  std::uint32_t FileCrc = 0;
  std::uint8_t Method = 0;
  std::uint16_t DictSizeKb = 0;
};

// Codes the file `name` of `size` bytes through the method chain of
// `settings` into `sink`, reporting to `progress`, with the threads of
// `executor` (none: the caller's alone). Throws "Can not open <name>" when
// the file cannot be opened, "Can not read <name>" when it yields fewer
// bytes than its size. The coders take their arrays from `shelf` when there
// is one (ScratchShelf).
CompressedFields CompressFile(std::string_view name, std::uint32_t size, const RunSettings& settings,
                              PackedItemSink& sink, ItemProgress& progress, TaskExecutor* executor = nullptr,
                              ScratchShelf* shelf = nullptr);
// The same with the bytes taken from `source` (`size` of them, rewound
// between the methods of the chain); `name` is the one errors speak of.
CompressedFields CompressSource(RewindableCrcInStream& source, std::string_view name, std::uint32_t size,
                                const RunSettings& settings, PackedItemSink& sink, ItemProgress& progress,
                                TaskExecutor* executor = nullptr);

// The same into memory, for a worker thread: every write, restart and
// progress report goes into `recording`, and so does an error. The fields
// are valid when the recording holds no error. The coders take their arrays
// from `shelf` when there is one (the worker's, WorkerPool).
CompressedFields RecordCompressedFile(std::string_view name, std::uint32_t size, const RunSettings& settings,
                                      ItemRecording& recording, std::uint32_t progressMinStep,
                                      const std::atomic<bool>* cancelled, ScratchShelf* shelf = nullptr);

class ItemCompressor : public ItemProgress {
 public:
  // `settings` gives the method chain and the dictionary size; it is only
  // read, and must outlive the compressor. `executor` lends the threads a
  // large item is coded with besides the caller's (none: the caller alone).
  ItemCompressor(ArchiveWriter& writer, const RunSettings& settings, TaskExecutor* executor = nullptr)
      : Writer(writer), Settings(settings), Executor(executor) {}

  // Before the call the writer's current item has its name (the path of the
  // file, relative to the current directory), OriginalSize, times and
  // attributes. Afterwards PackedSize, FileCrc, Method and DictSizeKb are set
  // and the packed data is written. Throws "Can not open <name>" when the file
  // cannot be opened, and a message naming the file when it yields fewer
  // bytes than its size. Returns 0.
  int CompressItem();
  // The same for an item a worker has coded into `recording`: its writes,
  // restarts and reports are replayed into the archive and to this object's
  // progress hooks in their order, then its error, if any, is raised.
  int CommitRecordedItem(const ItemRecording& recording, const CompressedFields& fields);
  // The same with the bytes taken from `source` (OriginalSize of them)
  // instead of the file of the item's name; `source` is rewound between the
  // methods of the chain.
  int CompressItem(RewindableCrcInStream& source);

 protected:
  ArchiveWriter& Writer;
  const RunSettings& Settings;
  TaskExecutor* Executor;
};
