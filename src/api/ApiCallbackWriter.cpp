// A new archive written into the caller's own output through its write, seek
// and truncate functions: the same items, headers and packed bytes as a
// named archive gets, with no temporary file and no rename. Each item's
// header is written after its packed data (its sizes and CRC are known only
// then), so the output must be able to seek back; a method of the chain that
// did not shrink an item is cut off again, and so is an item that failed.
#include <cstdint>
#include <memory>
#include <span>

#include "api/ApiErrors.h"
#include "api/ApiWriterHandle.h"
#include "api/zoq.h"
#include "archive/ArchiveByteSink.h"
#include "archive/ArchiveWriter.h"
#include "platform/ThreadCount.h"

namespace {

// A function that reports a failure stops the work with ZOQ_ECALLBACK.
class CallbackArchiveSink : public ArchiveByteSink {
 public:
  CallbackArchiveSink(zoq_write_fn write, zoq_seek_fn seek, zoq_truncate_fn truncate, void* user)
      : WriteFn(write), SeekFn(seek), TruncateFn(truncate), User(user) {}
  bool Seek(std::uint64_t position) override {
    if (SeekFn(User, static_cast<std::int64_t>(position), 0) != static_cast<std::int64_t>(position))
      throw CallbackStopped{};
    return true;
  }
  bool Write(std::span<const std::uint8_t> buffer) override {
    if (!buffer.empty() && WriteFn(User, buffer.data(), buffer.size()) != 0) throw CallbackStopped{};
    return true;
  }
  bool TruncateAt(std::uint64_t length) override {
    if (TruncateFn(User, length) != 0) throw CallbackStopped{};
    return true;
  }

 private:
  zoq_write_fn WriteFn;
  zoq_seek_fn SeekFn;
  zoq_truncate_fn TruncateFn;
  void* User;
};

}  // namespace

extern "C" int zoq_writer_open_callbacks(zoq_write_fn write, zoq_seek_fn seek, zoq_truncate_fn truncate, void* user,
                                         zoq_writer** writer) {
  if (writer == nullptr) return ZOQ_EARG;
  *writer = nullptr;
  if (write == nullptr || seek == nullptr || truncate == nullptr) return ZOQ_EARG;
  auto opened = std::make_unique<zoq_writer>();
  const int status = RunGuarded(opened->Error, [&] {
    opened->Threads = DefaultWriterThreads();
    opened->ThreadsChosen = ChosenThreadCount().has_value();
    opened->Output = std::make_unique<CallbackArchiveSink>(write, seek, truncate, user);
    opened->OwnWriter = std::make_unique<ArchiveWriter>();
    opened->OwnWriter->Create(*opened->Output, 0, "the caller's output");
    opened->Writer = opened->OwnWriter.get();
    return ZOQ_OK;
  });
  if (status == ZOQ_OK) *writer = opened.release();
  return status;
}
