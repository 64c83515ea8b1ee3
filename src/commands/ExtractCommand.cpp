// "x", "e" and "t": the selected items in archive order, each prepared
// (name check, directories, overwrite questions) and handed to the pipeline.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coding/ItemTarget.h"
#include "commands/Commands.h"
#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "commands/ConsoleItemCoders.h"
#include "coding/RunAhead.h"
#include "common/ConsoleName.h"
#include "platform/File.h"

namespace {

// The console's face of a target: "Creating" lines and the overwrite
// questions. A question is asked only where a file has exactly the name (the
// hooks' own check: a stored '*' or '?' is no pattern). Replacing happens
// only once the item has been decoded and checked, so the old file stays
// until then.
class ConsoleTargetHooks : public ItemTargetHooks {
 public:
  explicit ConsoleTargetHooks(Questions& questions) : Asked(questions) {}

  void OnDirectoryCreated(const std::string& path) override { PrintText(TextWithName("Creating ", path) + "\n"); }
  Answer OnTaken(std::string& path) override {
    if (gRunSettings.AssumeYes) return Answer::Replace;
    PrintText(TextWithName("\n", path));
    if (Asked.Query(" is same or newer. Owerwrite ")) return Answer::Replace;
    if (!Asked.Query("extract to a new filename ")) return Answer::Skip;
    PrintText("Enter new filename: ");
    std::fflush(stdout);
    std::string typed;
    switch (ReadInputWord(typed, kMaxNameLength, stdin)) {
      case InputWord::Ok:
        break;
      case InputWord::End:
        return Answer::Skip;
      case InputWord::TooLong:
        throw TTMyExceptionMessage("A file name may have at most " + std::to_string(kMaxNameLength) + " characters");
    }
    path = typed;
    return Answer::NewName;
  }

 private:
  Questions& Asked;
};

// One selected item on its way out of the archive. An item that a worker
// decodes carries its packed data (until decoded) and its recording.
class ExtractJob : public AheadJob {
 public:
  void Run() override {
    Result = RecordDecodedItem(Header, Packed, *Garbler, KeepBytes, Recording, kExtractProgressMinStep, Cancelled,
                               WorkerShelf());
    Packed.Clear();
  }

  ItemHeader Header;
  std::string Name;
  ItemRecording Recording;
  CommandResult Result = kResultOk;

  BlockBuffer Packed;
  const PasswordGarbler* Garbler = nullptr;
  bool KeepBytes = false;
  const std::atomic<bool>* Cancelled = nullptr;
};

// The selected items in archive order (RunAhead): the reader reads the
// headers and packed data of small items ahead and the workers decode them
// meanwhile. A large item is left to the writer, which decodes it from the
// reader: the reading ahead waits there until the writer is done with it.
class ExtractJobs {
 public:
  ExtractJobs(ArchiveReader& reader, std::uint32_t mode, std::uint32_t threads)
      : Reader(reader),
        Garbler(reader.GetGarbler()),
        KeepBytes(mode != kExtractTest),
        Jobs(threads, true, [this](WorkerPool* pool, BlockRecycler& blocks) { return Read(pool, blocks); }) {}

  // The next item, or nothing after the last; a reader error is raised here,
  // in its place among the items.
  std::shared_ptr<ExtractJob> Next() { return Jobs.Next(); }

 private:
  std::shared_ptr<ExtractJob> Read(WorkerPool* pool, BlockRecycler& blocks) {
    if (Reader.NextMatchingItem() == 0) return nullptr;
    auto job = std::make_shared<ExtractJob>();
    job->Header = Reader.Header();
    job->Name = Reader.Name();
    if (pool == nullptr) return job;
    const ItemHeader& header = job->Header;
    job->InWorker = CodedInWorker(header.OriginalSize, header.PackedSize);
    job->HoldsSource = !job->InWorker;
    if (!job->InWorker) return job;
    if (header.FormatVersion == kFormatVersion) {
      job->Packed = BlockBuffer(&blocks);
      job->Packed.AppendFilled(header.PackedSize, [&](std::span<std::uint8_t> part) { Reader.ReadBytes(part); });
    }
    job->Recording = ItemRecording(&blocks);
    job->Garbler = &Garbler;
    job->KeepBytes = KeepBytes;
    job->Cancelled = &pool->CancelFlag();
    job->Weight = BlockBytes(header.PackedSize) + (KeepBytes ? BlockBytes(header.OriginalSize) : 0);
    return job;
  }

  ArchiveReader& Reader;
  const PasswordGarbler Garbler;
  const bool KeepBytes;
  // Last: its workers stop before the garbler goes.
  RunAhead<ExtractJob> Jobs;
};

}  // namespace

CommandResult Extract(ArchiveReader& reader, std::uint32_t mode) {
  std::uint32_t count = 0;
  std::uint32_t totalOriginal = 0;
  std::uint32_t totalPacked = 0;
  bool skippedUnsafe = false;
  Questions questions;
  ConsoleTargetHooks hooks(questions);
  const std::string_view outputDirectory = gRunSettings.UseOutputDir ? std::string_view(gRunSettings.OutputDir) : "";
  const bool test = mode == kExtractTest;
  ExtractJobs jobs(reader, mode, gRunSettings.Threads);
  ItemDirectories directories;  // kept from item to item
  while (const std::shared_ptr<ExtractJob> job = jobs.Next()) {
    const ItemHeader& header = job->Header;
    const std::string& storedName = job->Name;
    const std::string_view baseName = GetFileNamePart(storedName);
    const std::string name(mode == kExtractNameParts ? baseName : std::string_view(storedName));
    std::string report;
    ItemTarget target;
    if (test) {
      report = TextWithName("Testing ", name);
    } else {
      switch (target.Prepare(name, outputDirectory, hooks, directories)) {
        case ItemTarget::Outcome::Ready:
          break;
        case ItemTarget::Outcome::Refused:
          PrintText(TextWithName("Skipping ", storedName) + ": " + std::string(RefusalReason(target.Refusal())) + "\n");
          skippedUnsafe = true;
          continue;
        case ItemTarget::Outcome::Skipped:
          continue;
      }
      report = TextWithName("Extracting ", target.OutputPath());
      if (target.Path() != target.OutputPath()) report += TextWithName(" to ", target.Path());
    }
    PrintReportLine(report);
    ColumnReturn();
    PrintSizeColumn(header.OriginalSize);
    PrintSizeColumn(header.PackedSize);
    totalOriginal += header.OriginalSize;
    totalPacked += header.PackedSize;

    ConsoleItemExtractor extractor(reader, test);
    const CommandResult result =
        job->InWorker ? extractor.ExtractRecordedItem(header, baseName, job->Recording, job->Result, target)
                      : extractor.ExtractItem(target);
    if (result != 0) return result;
    PrintText("  Ok\n");
    ++count;
  }
  PrintTotals(count, totalOriginal, totalPacked);
  return skippedUnsafe ? kResultItemsSkipped : kResultOk;
}
