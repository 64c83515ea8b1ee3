// "a": building a new archive from the files found, or updating an old one
// by copying the items that stay and appending the files found.
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "archive/SafeItemPath.h"
#include "commands/Commands.h"
#include "common/ConsoleName.h"
#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"
#include "common/PathSeparators.h"
#include "common/RunSettings.h"
#include "commands/ConsoleItemCoders.h"
#include "coding/RunAhead.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "lz/ParallelMatchFinder.h"
#include "platform/DirectoryScanner.h"
#include "platform/File.h"

namespace {

// Sizes are 32-bit in the format: a file of 4 GB or more cannot be an item.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

// Scan entries that may become items: never the archive or its temporary
// file under another spelling of their names. A file left out for its name
// is never read, whatever its size.
bool NextFile(DirectoryScanner& scanner, const MaskList& masks) {
  while (scanner.Next() == 0) {
    if (masks.IsExcludedId(scanner.GetId())) continue;
    if (scanner.GetSize64() > kMaxFileSize && IsSafeItemPath(scanner.CurrentPath()))
      throw TTMyExceptionMessage("File too large for an archive (4 GB or more): " + scanner.CurrentPath());
    return true;
  }
  return false;
}

// What the directory scan says about one file: the fields of step A.
NewItem Scanned(const DirectoryScanner& scanner) {
  NewItem file;
  file.Name = scanner.CurrentPath();
  scanner.GetCreationTime(file.CreationTime);
  scanner.GetLastAccessTime(file.LastAccessTime);
  scanner.GetLastWriteTime(file.LastWriteTime);
  file.Attributes = scanner.GetAttributes();
  file.Size = scanner.GetSize();
  return file;
}

// One file of the scan on its way into the archive, coded with the
// settings of its run. A file that a worker codes carries its recording; a
// file whose name no archive could give back (the rule of extraction) is
// left out where it stands in the scan, with its fault.
class AddJob : public AheadJob {
 public:
  void Run() override {
    Fields = RecordCompressedFile(File.Name, File.Size, *Settings, Recording, kCompressProgressMinStep, Cancelled,
                                  WorkerShelf());
  }

  NewItem File;
  ItemPathFault NameFault = ItemPathFault::None;
  ItemRecording Recording;
  CompressedFields Fields;
  const RunSettings* Settings = nullptr;
  const std::atomic<bool>* Cancelled = nullptr;
};

// The window of the first method of the chain when it is an LZ method,
// else 0: only then can an item's matches be found in chunks.
std::uint32_t ChunkedWindowOf(const RunSettings& settings) {
  const std::span<const std::uint8_t> chain = settings.Methods();
  if (chain.empty() || !UsesDictionary(chain.front()) || !IsValidDictionarySize(settings.DictionarySize)) return 0;
  return LzParamsFor(settings.DictionarySize).WindowSize;
}

// The files of the scan in scan order (RunAhead), the small ones coded by
// the workers meanwhile.
class AddJobs {
 public:
  // `settings` must outlive the jobs; every file is coded with them.
  AddJobs(const MaskList& masks, bool recurse, const RunSettings& settings)
      : Masks(masks),
        Settings(settings),
        Scanner(masks, recurse, 0),
        ChunkedWindow(ChunkedWindowOf(settings)),
        Jobs(settings.Threads, !settings.ThreadsChosen,
             [this](WorkerPool* pool, BlockRecycler& blocks) { return Scan(pool, blocks); }) {}

  // The next file, or nothing after the last; a scan error is raised here,
  // in its place among the files.
  std::shared_ptr<AddJob> Next() { return Jobs.Next(); }
  // The threads the writer codes a large file with (null: itself alone).
  TaskExecutor* Executor() { return Jobs.Workers(); }

 private:
  std::shared_ptr<AddJob> Scan(WorkerPool* pool, BlockRecycler& blocks) {
    if (!NextFile(Scanner, Masks)) return nullptr;
    auto job = std::make_shared<AddJob>();
    job->File = Scanned(Scanner);
    job->NameFault = FindItemPathFault(job->File.Name);
    job->Settings = &Settings;
    if (pool == nullptr || job->NameFault != ItemPathFault::None) return job;
    // A file whose matches the threads find in chunks is coded by the
    // writer thread with all of them, as it comes.
    const std::uint32_t size = job->File.Size;
    job->InWorker =
        CodedInWorker(size) && !(ChunkedWindow != 0 && FindsInParallel(size, ChunkedWindow, pool->ThreadCount()));
    if (job->InWorker) {
      job->Recording = ItemRecording(&blocks);
      job->Cancelled = &pool->CancelFlag();
      job->Weight = BlockBytes(size);
    }
    return job;
  }

  const MaskList& Masks;
  const RunSettings& Settings;
  DirectoryScanner Scanner;
  std::uint32_t ChunkedWindow;
  // Last: its workers stop before the scanner goes.
  RunAhead<AddJob> Jobs;
};

// The line of a file that is left out: its name as the system spells it.
void PrintSkipped(const AddJob& job) {
  PrintText(TextWithName("Skipping ", WithNameBackslashes(job.File.Name)) + ": " +
            std::string(ItemPathFaultReason(job.NameFault)) + "\n");
}

// Step B: the packed data, coded now by this thread (with the workers'
// help for a large file) or replayed from the worker that coded it.
void CompressJob(const AddJob& job, ArchiveWriter& writer, const RunSettings& settings, TaskExecutor* executor) {
  ConsoleItemCompressor compressor(writer, settings, executor);
  if (job.InWorker) {
    compressor.CommitRecordedItem(job.Recording, job.Fields);
  } else {
    compressor.CompressItem();
  }
}

}  // namespace

AddResult Create(const MaskList& masks, ArchiveRewrite& rewrite, bool recurse) {
  const RunSettings& settings = gRunSettings;
  ArchiveWriter& writer = rewrite.Writer();
  PrintText("\nCreating archive : " + settings.ArchiveName + "\n");
  AddJobs jobs(masks, recurse, settings);
  std::uint32_t count = 0;
  std::uint32_t totalOriginal = 0;
  std::uint32_t totalPacked = 0;
  bool skipped = false;
  while (const std::shared_ptr<AddJob> job = jobs.Next()) {
    if (job->NameFault != ItemPathFault::None) {
      PrintSkipped(*job);
      skipped = true;
      continue;
    }
    rewrite.StartItem(job->File);
    const std::uint32_t size = writer.OriginalSize();
    PrintReportLine(TextWithName("Adding ", job->File.Name));
    ColumnReturn();
    PrintSizeColumn(size);
    CompressJob(*job, writer, settings, jobs.Executor());
    PrintSizeColumn(writer.PackedSize());
    writer.WriteItemHeader();
    PrintPercentLine(writer.PackedSize(), size);
    totalOriginal += size;
    totalPacked += writer.PackedSize();
    ++count;
  }
  PrintTotals(count, totalOriginal, totalPacked);
  return {count == 0 ? kResultNothingAdded : kResultOk, skipped};
}

AddResult Update(const MaskList& masks, ArchiveRewrite& rewrite, bool recurse) {
  const RunSettings& settings = gRunSettings;
  ArchiveReader& reader = rewrite.OldReader();
  ArchiveWriter& writer = rewrite.Writer();
  PrintText("\nUpdating archive : " + settings.ArchiveName + "\n");
  AddJobs jobs(masks, recurse, settings);
  while (reader.NextItem() != 0) {
    if (KeepOldItem(masks, reader.Name(), recurse)) rewrite.CopyOldItem();
  }
  std::uint32_t count = 0;
  bool skipped = false;
  while (const std::shared_ptr<AddJob> job = jobs.Next()) {
    if (job->NameFault != ItemPathFault::None) {
      PrintSkipped(*job);
      skipped = true;
      continue;
    }
    rewrite.StartItem(job->File);
    PrintReportLine(TextWithName("Adding ", job->File.Name));
    CompressJob(*job, writer, settings, jobs.Executor());
    writer.WriteItemHeader();
    PrintPercentLine(writer.PackedSize(), writer.OriginalSize());
    ++count;
  }
  PrintFileCount(count);
  return {kResultOk, skipped};
}

bool KeepOldItem(const MaskList& masks, std::string_view storedName, bool recurse) {
  // The scan never adds a name that extraction refuses, so such an item is
  // never replaced (and its name is never looked up on disk).
  if (!IsSafeItemPath(storedName)) return true;
  // Exact: a stored name may hold '?' or '*' and must not match other files.
  if (!PathExists(storedName)) return true;
  if (!masks.MatchesAny(GetFileNamePart(storedName))) return true;
  // The scan adds the file again: at the top level always, below it only
  // when recursing.
  return HasPathSeparator(storedName) && !recurse;
}
