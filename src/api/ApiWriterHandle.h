// The writer handle of the C interface: a new archive written either under
// the temporary name beside a named archive, put in place at the end, or
// into the caller's own output through its functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/ApiErrors.h"
#include "api/ApiItem.h"
#include "api/ApiItemCoders.h"
#include "archive/ArchiveByteSink.h"
#include "archive/ArchiveRewrite.h"
#include "archive/ArchiveWriter.h"
#include "coding/WorkerPool.h"
#include "common/RunSettings.h"
#include "streams/CrcStreams.h"

struct zoq_writer {
  std::unique_ptr<ArchiveRewrite> Archive;   // a named archive
  std::unique_ptr<ArchiveByteSink> Output;   // or the caller's output,
  std::unique_ptr<ArchiveWriter> OwnWriter;  // written by a writer of its own
  ArchiveWriter* Writer = nullptr;           // null once finished or given up
  // Every item of the new archive so far, old ones first in append mode; a
  // deque, so that the strings handed out stay where they are.
  std::deque<ItemRecord> Items;
  std::uint64_t NextOffset = kArchiveHeaderSize;
  std::uint32_t Threads = 1;   // coding threads of each item
  bool ThreadsChosen = false;  // by the caller or ZOQ32_THREADS: not lowered by the load
  // The workers lent to the finding of a large item, started at the first
  // item that has more than one thread, again when the count changes.
  std::unique_ptr<WorkerPool> Pool;
  std::uint32_t PoolThreads = 0;  // the count it was started for
  ApiProgress Progress;
  std::string Error;
  // A call is running: its progress or output functions are what may call
  // in now, and such a call is refused.
  bool InCall = false;

  // Runs `work` (which returns a status) as one call on the writer, with
  // RunGuarded; from inside a callback of a running call it is refused with
  // ZOQ_ESTATE instead, and the running call goes on.
  template <class Work>
  int RunCall(std::string_view call, Work&& work) {
    if (InCall) return RefuseInCall(call);
    InCall = true;
    const int status = RunGuarded(Error, std::forward<Work>(work));
    InCall = false;
    return status;
  }
  int RefuseInCall(std::string_view call) {
    Error = std::string(call) +
            ": the writer is in use by a call that is still running (called from one of its "
            "callbacks)";
    return ZOQ_ESTATE;
  }

  // Codes one item from `source` into the new archive. An item that fails
  // leaves nothing: the archive is cut back to where it began.
  void Add(const NewItem& item, RewindableCrcInStream& source, const RunSettings& settings);
  // Notes the item the writer has just finished.
  void Record();
  // Puts a named archive in place, or removes an appended archive that was
  // left without items (a file of the name that was not read stays); the
  // caller's output already holds the whole archive.
  void Finish();
  // No more items: the temporary archive goes unless it was put in place.
  void Close();

 private:
  // The workers for an item coded with `threads`, or null for one thread.
  TaskExecutor* Workers(std::uint32_t threads);
};

// The program's rule for the coding threads: ZOQ32_THREADS, else the CPUs
// this process may use, within a quarter of the memory.
std::uint32_t DefaultWriterThreads();
