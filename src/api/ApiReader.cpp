// The reading side of the C interface: an archive handle with the headers of
// all its items, and testing and extracting one item at a time.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/ApiArchive.h"
#include "api/ApiCallbackBytes.h"
#include "api/ApiErrors.h"
#include "api/ApiItem.h"
#include "api/ApiItemCoders.h"
#include "api/ApiTimes.h"
#include "api/zoq.h"
#include "archive/ArchiveItemStreams.h"
#include "archive/ArchiveReader.h"
#include "archive/ItemHeaderSearch.h"
#include "common/ExitCodes.h"
#include "coding/ItemTarget.h"
#include "common/PathSeparators.h"
#include "platform/DescriptorWrite.h"
#include "platform/File.h"
#include "platform/MatchMask.h"
#include "platform/SystemPath.h"

namespace {

constexpr int kOpenFlags = ZOQ_OPEN_PARTIAL | ZOQ_OPEN_SALVAGE;

// The decoded bytes to a caller's descriptor or callback.
class FunctionCrcOutStream : public CrcOutStream {
 public:
  FunctionCrcOutStream(zoq_write_fn write, void* user) : WriteFn(write), User(user) {}

 protected:
  void WriteRaw(std::span<const std::uint8_t> buffer) override {
    if (!buffer.empty() && WriteFn(User, buffer.data(), buffer.size()) != 0) throw CallbackStopped{};
  }

 private:
  zoq_write_fn WriteFn;
  void* User;
};

class DescriptorCrcOutStream : public CrcOutStream {
 public:
  explicit DescriptorCrcOutStream(int fd) : Fd(fd) {}

 protected:
  void WriteRaw(std::span<const std::uint8_t> buffer) override {
    if (!WriteToDescriptor(Fd, buffer)) Fail(ZOQ_EIO, "Can not write to descriptor " + std::to_string(Fd));
  }

 private:
  int Fd;
};

std::string Text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

// The library's face of a target: nothing to report, and an existing file
// replaced only when the caller's flags ask for it.
class FlagTargetHooks : public ItemTargetHooks {
 public:
  explicit FlagTargetHooks(bool overwrite) : Overwrite(overwrite) {}
  Answer OnTaken(std::string& path) override {
    if (!Overwrite) Fail(ZOQ_EEXISTS, path + ": exists");
    return Answer::Replace;
  }

 private:
  bool Overwrite;
};

}  // namespace

int ItemStatus(int itemResult) {
  switch (itemResult) {
    case kResultOk:
      return ZOQ_OK;
    case kResultUnknownMethod:
      return ZOQ_EUNSUPPORTED;
    default:
      return ZOQ_ECRC;
  }
}

void zoq_archive::Load(std::string_view shownName, int flags) {
  AllItems.AddMask(std::string(kEveryFileMask));
  if (!Bytes->Length(End)) throw TTMyExceptionMessage("Can not open " + std::string(shownName));
  Reader.Open(AllItems, *Bytes, shownName);
  if (!Reader.IsArchive()) Fail(ZOQ_ENOTARCHIVE, "not a .ZOQ archive");
  // Where the next item's header should be: a damaged one is found there.
  std::uint64_t next = kArchiveHeaderSize;
  for (;;) {
    try {
      if (Reader.NextItem() == 0) break;
    } catch (const TTMyExceptionCodeMessage& e) {
      if (e.Code != kExitDamagedArchive || (flags & (ZOQ_OPEN_PARTIAL | ZOQ_OPEN_SALVAGE)) == 0) throw;
      const std::optional<std::uint64_t> found =
          (flags & ZOQ_OPEN_SALVAGE) != 0 ? FindItemHeader(*Bytes, next + 1, End) : std::nullopt;
      Damage.push_back(zoq_damage{next, found.value_or(End) - next});
      if (!found) break;
      next = *found;
      Reader.RestartAt(next);
      continue;
    }
    ItemRecord record = MakeItemRecord(Reader.Name(), Reader.Header(), Reader.ItemOffset());
    next = record.Offset + kItemHeaderSize + record.Header.NameLength + record.Header.PackedSize;
    Items.push_back(std::move(record));
  }
  ByName.reserve(Items.size());
  for (std::size_t i = 0; i < Items.size(); ++i) {
    ByName.insert_or_assign(Items[i].Name, i);
    if (Items[i].Path != Items[i].Name) ByName.insert_or_assign(Items[i].Path, i);
  }
}

void zoq_archive::Select(std::size_t index, const char* password) {
  if (index >= Items.size()) Fail(ZOQ_EARG, "no item " + std::to_string(index));
  Reader.SetPassword(Text(password));
  Reader.RestartAt(Items[index].Offset);
  if (Reader.NextItem() == 0) Fail(ZOQ_EBADHEADER, "Bad archive file header");
}

int zoq_archive::Decode(CrcOutStream& sink) {
  if (Reader.FormatVersion() != kFormatVersion) return ZOQ_EUNSUPPORTED;
  ApiItemExtractor extractor(Reader, false, Progress);
  ArchiveItemInStream source(Reader);
  return ItemStatus(extractor.DecodeItem(source, sink));
}

namespace {

// A handle serves one call at a time. A caller's callback that calls in on
// its own handle (to test another item from inside a write callback, say)
// would move the reader under the call that is running and make it fail
// with a false CRC error, and one from inside the caller's read function
// would wait for itself; such a call is refused with ZOQ_ESTATE and a
// message instead, and the running call goes on. Other handles may be used
// from a callback as ever.
int RefuseInUse(const zoq_archive& archive, std::string_view call) {
  archive.Error = std::string(call) +
                  ": the archive handle is in use by a call that is still running (called from "
                  "one of its callbacks)";
  return ZOQ_ESTATE;
}

// Runs `work` as one call on `archive`: refused from inside a callback of
// the handle, and the thread marked as the handle's caller until it returns.
template <class Work>
int RunOnHandle(zoq_archive& archive, std::string_view call, Work&& work) {
  if (archive.CalledBackHere()) return RefuseInUse(archive, call);
  archive.Caller = std::this_thread::get_id();
  const int status = RunGuarded(archive.Error, std::forward<Work>(work));
  archive.Caller = std::thread::id();
  return status;
}

}  // namespace

extern "C" int zoq_open_ex(const char* path, int flags, zoq_archive** archive) {
  if (archive == nullptr) return ZOQ_EARG;
  *archive = nullptr;
  if (path == nullptr || (flags & ~kOpenFlags) != 0) return ZOQ_EARG;
  std::string error;
  std::unique_ptr<zoq_archive> opened;
  const int status = RunGuarded(error, [&] {
    const std::string name = NameOfSystemPath(path);
    if (!PathExists(name)) return ZOQ_ENOTFOUND;
    opened = std::make_unique<zoq_archive>();
    auto file = std::make_shared<FileArchiveBytes>();
    if (!file->Open(name)) throw TTMyExceptionMessage(std::string("Can not open ") + path);
    opened->Bytes = std::move(file);
    opened->Load(path, flags);
    return ZOQ_OK;
  });
  if (status == ZOQ_OK) *archive = opened.release();
  return status;
}

extern "C" int zoq_open(const char* path, zoq_archive** archive) { return zoq_open_ex(path, 0, archive); }

extern "C" int zoq_open_callbacks_ex(zoq_read_fn read, zoq_seek_fn seek, void* user, int flags, zoq_archive** archive) {
  if (archive == nullptr) return ZOQ_EARG;
  *archive = nullptr;
  if (read == nullptr || seek == nullptr || (flags & ~kOpenFlags) != 0) return ZOQ_EARG;
  std::string error;
  std::unique_ptr<zoq_archive> opened;
  const int status = RunGuarded(error, [&] {
    opened = std::make_unique<zoq_archive>();
    auto callbacks = std::make_shared<CallbackArchiveBytes>(read, seek, user);
    opened->Callbacks = callbacks.get();
    opened->Bytes = std::move(callbacks);
    opened->Load("archive", flags);
    return ZOQ_OK;
  });
  if (status == ZOQ_OK) *archive = opened.release();
  return status;
}

extern "C" int zoq_open_callbacks(zoq_read_fn read, zoq_seek_fn seek, void* user, zoq_archive** archive) {
  return zoq_open_callbacks_ex(read, seek, user, 0, archive);
}

extern "C" size_t zoq_damage_count(const zoq_archive* archive) {
  return archive == nullptr ? 0 : archive->Damage.size();
}

extern "C" int zoq_damage_at(const zoq_archive* archive, size_t index, zoq_damage* damage) {
  if (archive == nullptr || damage == nullptr || index >= archive->Damage.size()) return ZOQ_EARG;
  *damage = archive->Damage[index];
  return ZOQ_OK;
}

extern "C" void zoq_close(zoq_archive* archive) {
  // Closed from inside a callback of one of its own calls, the handle would
  // be gone under that call. (A reader's callback may close it: readers keep
  // the bytes.)
  if (archive != nullptr && archive->Caller.load() == std::this_thread::get_id()) {
    RefuseInUse(*archive, "zoq_close");
    return;
  }
  delete archive;
}

extern "C" const char* zoq_archive_error(const zoq_archive* archive) {
  return archive == nullptr ? "" : archive->Error.c_str();
}

extern "C" size_t zoq_count(const zoq_archive* archive) { return archive == nullptr ? 0 : archive->Items.size(); }

extern "C" int zoq_item_at(const zoq_archive* archive, size_t index, zoq_item* item) {
  if (archive != nullptr && archive->CalledBackHere()) return RefuseInUse(*archive, "zoq_item_at");
  if (archive == nullptr || item == nullptr || index >= archive->Items.size()) return ZOQ_EARG;
  FillItem(archive->Items[index], *item);
  return ZOQ_OK;
}

extern "C" int zoq_find(const zoq_archive* archive, const char* name, size_t* index) {
  if (archive != nullptr && archive->CalledBackHere()) return RefuseInUse(*archive, "zoq_find");
  if (archive == nullptr || name == nullptr || index == nullptr) return ZOQ_EARG;
  const auto found = archive->ByName.find(std::string_view(name));
  if (found == archive->ByName.end()) return ZOQ_ENOTFOUND;
  *index = found->second;
  return ZOQ_OK;
}

extern "C" int zoq_test(zoq_archive* archive, size_t index, const char* password) {
  if (archive == nullptr) return ZOQ_EARG;
  return RunOnHandle(*archive, "zoq_test", [&] {
    archive->Select(index, password);
    NullCrcOutStream sink;
    return archive->Decode(sink);
  });
}

extern "C" int zoq_extract_callback(zoq_archive* archive, size_t index, zoq_write_fn write, void* user,
                                    const char* password) {
  if (archive == nullptr || write == nullptr) return ZOQ_EARG;
  return RunOnHandle(*archive, "zoq_extract_callback", [&] {
    archive->Select(index, password);
    FunctionCrcOutStream sink(write, user);
    return archive->Decode(sink);
  });
}

extern "C" int zoq_extract_fd(zoq_archive* archive, size_t index, int fd, const char* password) {
  if (archive == nullptr || fd < 0) return ZOQ_EARG;
  return RunOnHandle(*archive, "zoq_extract_fd", [&] {
    archive->Select(index, password);
    DescriptorCrcOutStream sink(fd);
    return archive->Decode(sink);
  });
}

namespace {

// The same target and file as the program's "x" and "e": the name check, the
// levels of the path created below the caller's directory and never entered
// through a link, the file decoded under a temporary name and put in place
// only when its CRC matched. An existing file is replaced only when asked.
// `relativeName` is the stored name or the caller's.
int ExtractUnder(const char* function, zoq_archive* archive, size_t index, const char* directory,
                 const char* relativeName, const char* password, int flags) {
  if (archive == nullptr) return ZOQ_EARG;
  return RunOnHandle(*archive, function, [&] {
    archive->Select(index, password);
    ArchiveReader& reader = archive->Reader;
    const std::string given = relativeName != nullptr ? WithBackslashes(relativeName) : reader.Name();
    const std::string name((flags & ZOQ_EXTRACT_NAME_ONLY) != 0 ? GetFileNamePart(given) : std::string_view(given));
    FlagTargetHooks hooks((flags & ZOQ_EXTRACT_OVERWRITE) != 0);
    ItemTarget target;
    if (target.Prepare(name, NameOfSystemPath(Text(directory)), hooks) == ItemTarget::Outcome::Refused) {
      const int status = target.Refusal() == TargetRefusal::SymbolicLink ? ZOQ_ELINK : ZOQ_EUNSAFE_NAME;
      Fail(status, given + ": " + std::string(RefusalReason(target.Refusal())));
    }
    ApiItemExtractor extractor(reader, false, archive->Progress);
    return ItemStatus(extractor.ExtractItem(target));
  });
}

}  // namespace

extern "C" int zoq_extract(zoq_archive* archive, size_t index, const char* directory, const char* password, int flags) {
  return ExtractUnder("zoq_extract", archive, index, directory, nullptr, password, flags);
}

extern "C" int zoq_extract_as(zoq_archive* archive, size_t index, const char* directory, const char* name,
                              const char* password, int flags) {
  if (name == nullptr) return ZOQ_EARG;
  return ExtractUnder("zoq_extract_as", archive, index, directory, name, password, flags);
}
