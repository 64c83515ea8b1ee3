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
#include "commands/ItemWorkerPool.h"
#include "commands/ParallelItems.h"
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
// left out where it stands in the scan, with its fault; an error of the
// scan at this place carries only the error.
class AddJob : public PoolJob {
 public:
  AddJob(NewItem file, const RunSettings& settings, const std::atomic<bool>* cancelled)
      : File(std::move(file)), NameFault(FindItemPathFault(File.Name)), Settings(&settings), Cancelled(cancelled) {}
  explicit AddJob(std::exception_ptr scanError) : ScanError(std::move(scanError)) {}
  void Run() override {
    Fields = RecordCompressedFile(File.Name, File.Size, *Settings, Recording, kCompressProgressMinStep, Cancelled);
  }

  NewItem File;
  ItemPathFault NameFault = ItemPathFault::None;
  std::exception_ptr ScanError;
  bool InWorker = false;
  ItemRecording Recording;
  CompressedFields Fields;

 private:
  const RunSettings* Settings = nullptr;  // not for a scan error
  const std::atomic<bool>* Cancelled = nullptr;
};

// The files of the scan in scan order. With one thread each is scanned when
// the writer asks for it; with more, the scan runs ahead (within the bounds
// of ParallelItems.h) and the workers code the small files meanwhile.
class AddJobs {
 public:
  // `settings` must outlive the jobs; every file is coded with them.
  AddJobs(const MaskList& masks, bool recurse, const RunSettings& settings)
      : Masks(masks),
        Settings(settings),
        Scanner(masks, recurse, 0),
        MaxJobsAhead(settings.Threads * kJobsAheadPerThread),
        Threads(settings.Threads),
        ChunkedWindow(ChunkedWindowOf(settings)) {
    const std::uint32_t threads = settings.Threads;
    if (threads > 1) Pool.emplace(threads);
    if (Pool && Pool->Size() == 0) Pool.reset();
  }

  // The next file, or nothing after the last; a scan error is raised here,
  // in its place among the files.
  std::shared_ptr<AddJob> Next() {
    if (!Pool) {
      if (!NextFile(Scanner, Masks)) return nullptr;
      return std::make_shared<AddJob>(Scanned(Scanner), Settings, nullptr);
    }
    FillAhead();
    if (Ahead.empty()) return nullptr;
    std::shared_ptr<AddJob> job = std::move(Ahead.front());
    Ahead.pop_front();
    if (job->ScanError) std::rethrow_exception(job->ScanError);
    if (job->InWorker) {
      Pool->Wait(*job);
      BytesAhead -= job->File.Size;
    }
    FillAhead();  // the workers go on while the writer deals with this file
    return job;
  }

 private:
  void FillAhead() {
    while (!ScanEnded && Ahead.size() < MaxJobsAhead && (Ahead.empty() || BytesAhead < kBytesAheadLimit)) {
      std::shared_ptr<AddJob> job;
      try {
        if (!NextFile(Scanner, Masks)) {
          ScanEnded = true;
          return;
        }
        job = std::make_shared<AddJob>(Scanned(Scanner), Settings, &Pool->CancelFlag());
      } catch (...) {
        ScanEnded = true;
        Ahead.push_back(std::make_shared<AddJob>(std::current_exception()));
        return;
      }
      // A file whose matches every thread finds in chunks is coded by the
      // writer thread with all of them, as it comes.
      job->InWorker = job->NameFault == ItemPathFault::None && CodedInWorker(job->File.Size) &&
                      !(ChunkedWindow != 0 && FindsInParallel(job->File.Size, ChunkedWindow, Threads));
      if (job->InWorker) {
        BytesAhead += job->File.Size;
        Pool->Submit(job);
      }
      Ahead.push_back(std::move(job));
    }
  }

  // The window of the first method of the chain when it is an LZ method,
  // else 0: only then can an item's matches be found in chunks.
  static std::uint32_t ChunkedWindowOf(const RunSettings& settings) {
    const std::span<const std::uint8_t> chain = settings.Methods();
    if (chain.empty() || !UsesDictionary(chain.front()) || !IsValidDictionarySize(settings.DictionarySize)) return 0;
    return LzParamsFor(settings.DictionarySize).WindowSize;
  }

  const MaskList& Masks;
  const RunSettings& Settings;
  DirectoryScanner Scanner;
  std::uint32_t MaxJobsAhead;
  std::uint32_t Threads;
  std::uint32_t ChunkedWindow;
  std::deque<std::shared_ptr<AddJob>> Ahead;
  std::uint64_t BytesAhead = 0;
  bool ScanEnded = false;
  // Last: destroyed first, so no worker outlives the jobs or the scanner.
  std::optional<ItemWorkerPool> Pool;
};

// The line of a file that is left out: its name as the system spells it.
void PrintSkipped(const AddJob& job) {
  PrintText(TextWithName("Skipping ", WithNameBackslashes(job.File.Name)) + ": " +
            std::string(ItemPathFaultReason(job.NameFault)) + "\n");
}

// Step B: the packed data, coded now by this thread or replayed from the
// worker that coded it.
void CompressJob(const AddJob& job, ArchiveWriter& writer, const RunSettings& settings) {
  ConsoleItemCompressor compressor(writer, settings);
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
    CompressJob(*job, writer, settings);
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
    CompressJob(*job, writer, settings);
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
