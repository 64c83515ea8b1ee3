// The writing side of the C interface: a new archive written under the
// temporary name beside the archive and put in its place by one rename at the
// commit, as the program's "a" and "d" do; deleting items by name the same
// way.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/ApiErrors.h"
#include "api/ApiItemCoders.h"
#include "api/ApiTimes.h"
#include "api/ApiWriterHandle.h"
#include "api/zoq.h"
#include "archive/ArchiveRewrite.h"
#include "archive/ArchiveWriter.h"
#include "archive/SafeItemPath.h"
#include "common/PathSeparators.h"
#include "common/RunSettings.h"
#include "lz/LzParams.h"
#include "platform/DirectoryListing.h"
#include "platform/File.h"
#include "platform/MatchMask.h"
#include "platform/SystemPath.h"
#include "platform/ThreadCount.h"
#include "streams/CrcStreams.h"

namespace {

// The size of an item is held in 32 bits, so both add functions compare with this before they
// narrow a length.
constexpr std::uint64_t kMaxItemSize = 0xFFFFFFFFu;

// The settings of one add: the chain from `method` down to storing, as the
// program's -m switch gives it, the dictionary size and the writer's threads.
RunSettings AddSettings(int method, unsigned dictKb, std::uint32_t threads) {
  // Both values are checked at full width before the casts below: a method of 256 would otherwise
  // narrow to 0 and pass for a valid one.
  if (method < 0 || method > 3) Fail(ZOQ_EARG, "method " + std::to_string(method) + " is not 0 to 3");
  if (!IsValidDictionarySize(dictKb)) Fail(ZOQ_EARG, "Bad Dict Size");
  RunSettings settings;
  settings.SetFirstMethod(static_cast<std::uint8_t>(method));
  settings.DictionarySize = static_cast<std::uint16_t>(dictKb);
  settings.Threads = threads;
  return settings;
}

// The name an item is stored under. A name that "x" and zoq_extract would
// refuse is never stored, so every item written can be extracted again.
std::string StoredName(std::string_view name) {
  if (name.empty()) Fail(ZOQ_EARG, "an item needs a name");
  std::string stored = WithBackslashes(name);
  // The check sees the converted spelling, the one that goes into the archive, and not the
  // caller's.
  const ItemPathFault fault = FindItemPathFault(stored);
  if (fault != ItemPathFault::None) Fail(ZOQ_EUNSAFE_NAME, stored + ": " + std::string(ItemPathFaultReason(fault)));
  return stored;
}

// The directory entry of a file named by path: its times (local, as an
// archive stores them), attributes and size, as the program's scan sees them.
bool FindEntry(const std::string& path, DirectoryEntry& found) {
  // For "dir/sub/a.txt" the name is "a.txt" and the directory first "dir\sub\", then "dir\sub"
  // once its last separator is dropped. A lone "\" stays, since without it the root would turn
  // into an empty directory name.
  const std::string withBackslashes = WithBackslashes(path);
  const std::string_view name = GetFileNamePart(withBackslashes);
  std::string directory = withBackslashes.substr(0, withBackslashes.size() - name.size());
  if (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(directory, entries)) return false;
  for (DirectoryEntry& entry : entries) {
    // The comparison is exact, so a name that differs in case is not found.
    if (entry.Name == name) {
      found = std::move(entry);
      return true;
    }
  }
  return false;
}

FileTime ToLocal(const FileTime& utc) {
  FileTime local;
  // A time that can not be converted is stored as zero, "no time", unlike UnixToLocalFileTime,
  // which falls back to the UTC value.
  if (!UtcToLocalFileTime(utc, local)) local = FileTime{};
  return local;
}

// What the rewrite finds under the archive's name: an archive to read
// (appending), a file to replace unread (creating), or nothing.
ArchiveRewrite::OldArchive OldArchiveAt(const ArchiveRewrite& archive, bool readOld) {
  if (!PathExists(archive.ArchiveName())) return ArchiveRewrite::OldArchive::None;
  return readOld ? ArchiveRewrite::OldArchive::Read : ArchiveRewrite::OldArchive::Replace;
}

}  // namespace

std::uint32_t DefaultWriterThreads() { return RunThreadCount(kCoderMemoryPerThread); }

// Gives the threads for one add, or null when the item is to be coded without helpers. The pool is
// kept from one add to the next and made anew only when the thread count changes or when its way
// of following the load no longer fits ThreadsChosen: a pool follows the load exactly when the
// count was not chosen, so equal values mean a mismatch.
TaskExecutor* zoq_writer::Workers(std::uint32_t threads) {
  if (threads <= 1) return nullptr;
  if (!Pool || PoolThreads != threads || Pool->FollowsLoad() == ThreadsChosen) {
    // The old pool goes first, so two never exist side by side; if making the new one throws, Pool
    // is null and the next add tries again.
    Pool.reset();
    Pool = std::make_unique<WorkerPool>(threads, !ThreadsChosen);
    PoolThreads = threads;
  }
  return Pool->Size() == 0 ? nullptr : Pool.get();
}

// Writes one item in a fixed order: start it, compress the source, then write its header, which
// holds values such as the packed size that are known only after the coding.
void zoq_writer::Add(const NewItem& item, RewindableCrcInStream& source, const RunSettings& settings) {
  try {
    StartNewItem(*Writer, item);
    ApiItemCompressor compressor(*Writer, settings, Progress, Workers(settings.Threads));
    compressor.CompressItem(source);
    Writer->WriteItemHeader();
  } catch (...) {
    // What the item wrote would be junk behind the last good item.
    Writer->DropItem();
    // Thrown on so that Record is skipped: Items and NextOffset go on describing the good items
    // alone.
    throw;
  }
  Record();
}

// Must run once for each item, right after it is written or copied, because the offsets are a
// running sum: an item at 100 with a header size of 60 and 1000 packed bytes puts the next one at
// 1160. The cast makes the addition 64 bits wide.
void zoq_writer::Record() {
  Items.push_back(MakeItemRecord(Writer->ItemName(), Writer->Header(), NextOffset));
  NextOffset += Writer->Header().HeaderSize + static_cast<std::uint64_t>(Writer->Header().PackedSize);
}

void zoq_writer::Finish() {
  if (!Archive) return;
  // Items counts the copied old items too, so appending nothing to an archive that has items still
  // puts the rewrite in place.
  if (!Items.empty()) {
    Archive->PutInPlace();
  } else {
    Archive->RemoveEmptiedArchive();
  }
}

// Writer is a bare pointer into an object released below, so it is cleared first. Its null value
// also marks the handle as finished, which later calls answer with ZOQ_ESTATE. Items and Error
// stay, so the count, the items and the message can still be asked for.
void zoq_writer::Close() {
  Writer = nullptr;
  Pool.reset();
  Archive.reset();
  OwnWriter.reset();
  Output.reset();
}

extern "C" int zoq_writer_open(const char* path, int mode, zoq_writer** writer) {
  if (writer == nullptr) return ZOQ_EARG;
  *writer = nullptr;
  if (path == nullptr || (mode != ZOQ_CREATE && mode != ZOQ_APPEND)) return ZOQ_EARG;
  // A failed open returns no handle to ask for a message, so the text is dropped and the status
  // alone tells the cause.
  std::string error;
  auto opened = std::make_unique<zoq_writer>();
  const int status = RunGuarded(error, [&] {
    opened->Threads = DefaultWriterThreads();
    opened->ThreadsChosen = ChosenThreadCount().has_value();
    opened->Archive = std::make_unique<ArchiveRewrite>(NameOfSystemPath(path));
    ArchiveRewrite& archive = *opened->Archive;
    archive.Start(OldArchiveAt(archive, mode == ZOQ_APPEND));
    opened->Writer = &archive.Writer();
    if (archive.ReadsOldArchive()) {
      // The old items are copied before the caller can add any, so new items land behind them, and
      // recording each copy keeps the offsets right.
      while (archive.OldReader().NextItem() != 0) {
        archive.CopyOldItem();
        opened->Record();
      }
    }
    return ZOQ_OK;
  });
  if (status == ZOQ_OK) *writer = opened.release();
  return status;
}

extern "C" int zoq_writer_set_password(zoq_writer* writer, const char* password) {
  if (writer == nullptr) return ZOQ_EARG;
  if (writer->InCall) return writer->RefuseInCall("zoq_writer_set_password");
  if (writer->Writer == nullptr) return ZOQ_ESTATE;
  writer->Writer->SetPassword(password == nullptr ? "" : password);
  return ZOQ_OK;
}

extern "C" int zoq_add_file(zoq_writer* writer, const char* path, const char* arcname, int method, unsigned dict_kb) {
  if (writer == nullptr || path == nullptr) return ZOQ_EARG;
  if (writer->InCall) return writer->RefuseInCall("zoq_add_file");
  if (writer->Writer == nullptr) return ZOQ_ESTATE;
  return writer->RunCall("zoq_add_file", [&] {
    const RunSettings settings = AddSettings(method, dict_kb, writer->Threads);
    const std::string sourceName = NameOfSystemPath(path);
    DirectoryEntry entry;
    // A directory or a link is refused like a missing file; a link is not followed.
    if (!FindEntry(sourceName, entry) || (entry.Attributes & (kAttributeDirectory | kAttributeLink)) != 0)
      Fail(ZOQ_ENOTFOUND, std::string("Can not open ") + path);
    // Without an arcname the source path itself becomes the stored name, and the add fails if that
    // is not a safe relative path.
    const std::string name = StoredName(arcname != nullptr ? std::string_view(arcname) : std::string_view(sourceName));
    FileCrcInStream source(sourceName);
    if (!source.IsOpen()) Fail(ZOQ_EIO, std::string("Can not open ") + path);
    // The length is taken from the opened file and not from the directory entry, which was read
    // earlier and may be out of date.
    std::uint64_t length = 0;
    if (!source.GetLength(length)) Fail(ZOQ_EIO, std::string("Can not read ") + path);
    // 4294967295 bytes still pass; one more is refused, so the cast to 32 bits below loses
    // nothing.
    if (length > kMaxItemSize) Fail(ZOQ_EARG, std::string("File too large for an archive (4 GB or more): ") + path);
    NewItem item;
    item.Name = name;
    item.CreationTime = ToLocal(entry.CreationTime);
    item.LastAccessTime = ToLocal(entry.LastAccessTime);
    item.LastWriteTime = ToLocal(entry.LastWriteTime);
    item.Attributes = entry.Attributes;
    item.Size = static_cast<std::uint32_t>(length);
    writer->Add(item, source, settings);
    return ZOQ_OK;
  });
}

extern "C" int zoq_add_memory(zoq_writer* writer, const char* arcname, const void* data, size_t size, int method,
                              unsigned dict_kb, int64_t last_write_time) {
  if (writer == nullptr || arcname == nullptr || (data == nullptr && size != 0)) return ZOQ_EARG;
  if (writer->InCall) return writer->RefuseInCall("zoq_add_memory");
  if (writer->Writer == nullptr) return ZOQ_ESTATE;
  return writer->RunCall("zoq_add_memory", [&] {
    const RunSettings settings = AddSettings(method, dict_kb, writer->Threads);
    if (size > kMaxItemSize) Fail(ZOQ_EARG, "an item holds less than 4 GB");
    const std::string name = StoredName(arcname);
    std::int64_t seconds = last_write_time;
    // Zero asks for the current time, so the first second of 1970 can not be given as a time of
    // its own. Negative values stand for times before 1970.
    if (seconds == 0) {
      seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    NewItem item;
    item.Name = name;
    item.CreationTime = item.LastAccessTime = item.LastWriteTime = UnixToLocalFileTime(seconds);
    item.Attributes = kAttributeArchive;
    item.Size = static_cast<std::uint32_t>(size);
    // The source reads the caller's buffer through a span, so the buffer must stay unchanged until
    // the call returns.
    MemoryCrcInStream source(std::span(static_cast<const std::uint8_t*>(data), size), name);
    writer->Add(item, source, settings);
    return ZOQ_OK;
  });
}

extern "C" int zoq_writer_finish(zoq_writer* writer) {
  if (writer == nullptr) return ZOQ_EARG;
  if (writer->InCall) return writer->RefuseInCall("zoq_writer_finish");
  if (writer->Writer == nullptr) return ZOQ_ESTATE;
  const int status = writer->RunCall("zoq_writer_finish", [&] {
    writer->Finish();
    return ZOQ_OK;
  });
  // Closed after a failure as well: a finish can not be tried again, but its message can still be
  // read from the handle.
  writer->Close();
  return status;
}

extern "C" int zoq_writer_commit(zoq_writer* writer) {
  // From inside one of its callbacks the writer is not freed under its call.
  if (writer != nullptr && writer->InCall) return writer->RefuseInCall("zoq_writer_commit");
  // Ownership is taken before the finish, so the writer is freed whether that succeeds or fails,
  // and the caller must not use it again. Only the refusal above leaves it with the caller. A null
  // writer gives ZOQ_EARG.
  const std::unique_ptr<zoq_writer> owned(writer);
  return zoq_writer_finish(writer);
}

extern "C" void zoq_writer_abort(zoq_writer* writer) {
  if (writer != nullptr && writer->InCall) {
    writer->RefuseInCall("zoq_writer_abort");
    return;
  }
  // PutInPlace is reached through Finish alone, so a writer deleted here without a finish does not
  // put its new archive in place.
  delete writer;
}

extern "C" size_t zoq_writer_count(const zoq_writer* writer) { return writer == nullptr ? 0 : writer->Items.size(); }

extern "C" int zoq_writer_item_at(const zoq_writer* writer, size_t index, zoq_item* item) {
  if (writer == nullptr || item == nullptr || index >= writer->Items.size()) return ZOQ_EARG;
  // The strings belong to a record inside the Items vector, which may move its records when it
  // grows: fetch the item again after each add.
  FillItem(writer->Items[index], *item);
  return ZOQ_OK;
}

extern "C" const char* zoq_writer_error(const zoq_writer* writer) {
  return writer == nullptr ? "" : writer->Error.c_str();
}

extern "C" int zoq_delete(const char* path, const char* const* names, size_t count, size_t* deleted) {
  if (path == nullptr || (names == nullptr && count != 0)) return ZOQ_EARG;
  if (deleted != nullptr) *deleted = 0;
  std::string error;
  return RunGuarded(error, [&] {
    const std::string archiveName = NameOfSystemPath(path);
    if (!PathExists(archiveName)) return ZOQ_ENOTFOUND;
    std::vector<std::string> wanted;
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) Fail(ZOQ_EARG, "a null name");
      // "a/b.txt" is looked for as "a\b.txt", the stored spelling. All names are converted before
      // the archive is opened, so a null one fails before any rewriting starts.
      wanted.push_back(WithBackslashes(names[i]));
    }
    ArchiveRewrite archive(archiveName);
    archive.Start(ArchiveRewrite::OldArchive::Read);
    std::size_t kept = 0;
    std::size_t removed = 0;
    while (archive.OldReader().NextItem() != 0) {
      bool drop = false;
      // Each item with a wanted name is dropped, duplicates included. A name that matches nothing
      // is no error; the caller sees it only in the count.
      for (const std::string& name : wanted) drop = drop || archive.OldReader().Name() == name;
      if (drop) {
        ++removed;
        continue;
      }
      archive.CopyOldItem();
      ++kept;
    }
    // With nothing removed the archive is still rewritten from its copied items; with nothing
    // kept, it is removed instead of being left empty.
    if (kept != 0) {
      archive.PutInPlace();
    } else {
      archive.RemoveEmptiedArchive();
    }
    // Set only once the archive is in place, so after a failure the caller still reads the 0 from
    // above.
    if (deleted != nullptr) *deleted = removed;
    return ZOQ_OK;
  });
}
