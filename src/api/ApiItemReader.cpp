// The pull reader of the C interface: an item decoded as the caller reads
// it, into the caller's buffers, with the memory of its decoder alone.
// Readers share their archive's bytes (read at offsets of their own, under
// a lock for callbacks), so several may run at once on one archive, each on
// its own thread, and one may outlive zoq_close of its archive.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "api/ApiArchive.h"
#include "api/ApiErrors.h"
#include "api/zoq.h"
#include "archive/ItemDataInStream.h"
#include "coding/ItemPullReader.h"

struct zoq_reader {
  std::shared_ptr<SharedArchiveBytes> Bytes;  // keeps the archive's bytes while the reader lives
  CallbackArchiveBytes* Callbacks = nullptr;  // the same, when they come through the caller's functions
  std::uint32_t Size = 0;
  std::string Name;
  std::unique_ptr<ItemPullReader> Pull;
  std::string Error;

  // The status of a read or seek that gave `result`.
  int StatusOf(CommandResult result) {
    if (result == kResultOk) return ZOQ_OK;
    const int status = ItemStatus(result);
    Error = Name + ": " + zoq_strerror(status);
    return status;
  }

  // A read from inside the caller's read or seek function of the archive
  // would wait for itself: refused with ZOQ_ESTATE instead.
  bool CalledBackHere() const { return Callbacks != nullptr && Callbacks->CalledBackOnThisThread(); }
  int RefuseInCallback(std::string_view call) {
    Error = std::string(call) + ": called from inside the archive's read or seek function";
    return ZOQ_ESTATE;
  }
};

extern "C" int zoq_reader_open(zoq_archive* archive, size_t index, const char* password, zoq_reader** reader) {
  if (reader == nullptr) return ZOQ_EARG;
  *reader = nullptr;
  if (archive == nullptr) return ZOQ_EARG;
  // From inside a callback of the archive's own call or functions (the
  // handle's message is not set: other threads may be opening readers).
  if (archive->CalledBackHere()) return ZOQ_ESTATE;
  std::unique_ptr<zoq_reader> opened;
  // Other threads may open readers of the archive at the same time: nothing
  // of the archive handle changes here, so the message of a failure is lost.
  std::string error;
  const int status = RunGuarded(error, [&] {
    if (index >= archive->Items.size()) return ZOQ_EARG;
    const ItemRecord& record = archive->Items[index];
    const std::uint64_t dataStart = record.Offset + kItemHeaderSize + record.Header.NameLength;
    opened = std::make_unique<zoq_reader>();
    opened->Bytes = archive->Bytes;
    opened->Callbacks = archive->Callbacks;
    opened->Size = record.Header.OriginalSize;
    opened->Name = record.Name;
    ItemDataInStream source(*opened->Bytes, dataStart, record.Header.PackedSize, archive->End,
                            password == nullptr ? "" : password);
    opened->Pull = std::make_unique<ItemPullReader>(record.Header, std::move(source));
    return opened->Pull->Result() == kResultUnknownMethod ? ZOQ_EUNSUPPORTED : ZOQ_OK;
  });
  if (status == ZOQ_OK) *reader = opened.release();
  return status;
}

extern "C" int zoq_reader_read(zoq_reader* reader, void* buffer, size_t size, size_t* got) {
  if (got != nullptr) *got = 0;
  if (reader == nullptr || got == nullptr || (buffer == nullptr && size != 0)) return ZOQ_EARG;
  if (reader->CalledBackHere()) return reader->RefuseInCallback("zoq_reader_read");
  return RunGuarded(reader->Error, [&] {
    return reader->StatusOf(reader->Pull->Read(std::span(static_cast<std::uint8_t*>(buffer), size), *got));
  });
}

extern "C" int zoq_reader_seek(zoq_reader* reader, uint64_t offset) {
  if (reader == nullptr) return ZOQ_EARG;
  if (reader->CalledBackHere()) return reader->RefuseInCallback("zoq_reader_seek");
  return RunGuarded(reader->Error, [&] {
    if (offset > reader->Size) Fail(ZOQ_EARG, reader->Name + ": offset " + std::to_string(offset) + " is past the end");
    return reader->StatusOf(reader->Pull->Seek(offset));
  });
}

extern "C" uint64_t zoq_reader_tell(const zoq_reader* reader) {
  return reader == nullptr ? 0 : reader->Pull->Position();
}

extern "C" int zoq_reader_dup(const zoq_reader* reader, zoq_reader** copy) {
  if (copy == nullptr) return ZOQ_EARG;
  *copy = nullptr;
  if (reader == nullptr) return ZOQ_EARG;
  if (reader->CalledBackHere()) return ZOQ_ESTATE;  // its state is that of a read under way
  std::unique_ptr<zoq_reader> made;
  // The original stays as it is, its message too.
  std::string error;
  const int status = RunGuarded(error, [&] {
    made = std::make_unique<zoq_reader>();
    made->Bytes = reader->Bytes;
    made->Callbacks = reader->Callbacks;
    made->Size = reader->Size;
    made->Name = reader->Name;
    made->Pull = std::make_unique<ItemPullReader>(*reader->Pull);
    return ZOQ_OK;
  });
  if (status == ZOQ_OK) *copy = made.release();
  return status;
}

extern "C" size_t zoq_reader_memory(const zoq_reader* reader) {
  return reader == nullptr ? 0 : sizeof(zoq_reader) + reader->Name.capacity() + reader->Pull->HeldBytes();
}

// From inside the archive's read or seek function, the reader being read
// may be this one: it is not closed under its own read.
extern "C" void zoq_reader_close(zoq_reader* reader) {
  if (reader != nullptr && reader->CalledBackHere()) {
    reader->RefuseInCallback("zoq_reader_close");
    return;
  }
  delete reader;
}

extern "C" const char* zoq_reader_error(const zoq_reader* reader) {
  return reader == nullptr ? "" : reader->Error.c_str();
}
