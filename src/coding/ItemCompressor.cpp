// The add side of the item pipeline: file -> CRC -> coder -> garbling ->
// archive, with the fall-back chain of methods.
#include "coding/ItemCompressor.h"

#include <exception>
#include <span>
#include <string>
#include <vector>

#include "archive/ArchiveItemStreams.h"
#include "common/ConsoleName.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "platform/File.h"
#include "streams/CrcStreams.h"

namespace {

// The run's chain restricted to the methods this program can encode. Storing
// is always possible and always ends the chain, so an item is never left
// without an accepted method.
std::vector<std::uint8_t> AvailableChain(const RunSettings& settings) {
  std::vector<std::uint8_t> chain;
  for (const std::uint8_t method : settings.Methods())
    if (HasEncoder(method)) chain.push_back(method);
  if (chain.empty() || chain.back() != 0) chain.push_back(0);
  return chain;
}

// The archive's side of the chain: each attempt writes straight behind the
// item's reserved header space, and a failed one is cut off again.
class ArchiveItemSink : public PackedItemSink {
 public:
  explicit ArchiveItemSink(ArchiveWriter& writer) : Writer(writer), Out(writer) {}
  void Write(std::span<const std::uint8_t> buffer) override { Out.Write(buffer); }
  void Restart() override {
    Writer.RewindItemData();
    Out.Reset();
  }
  std::uint32_t Count() const override { return Out.Count(); }

 private:
  ArchiveWriter& Writer;
  ArchiveItemOutStream Out;
};

class RecordingItemSink : public PackedItemSink {
 public:
  explicit RecordingItemSink(ItemRecording& recording) : Recording(recording) {}
  void Write(std::span<const std::uint8_t> buffer) override {
    Recording.AddBytes(buffer);
    ByteCount += static_cast<std::uint32_t>(buffer.size());
  }
  void Restart() override {
    Recording.AddRestart();
    ByteCount = 0;
  }
  std::uint32_t Count() const override { return ByteCount; }

 private:
  ItemRecording& Recording;
  std::uint32_t ByteCount = 0;
};

}  // namespace

namespace {

// The method chain over an open source, after the dictionary size was
// checked and the item's start reported.
CompressedFields CompressChain(RewindableCrcInStream& source, std::string_view name, std::uint32_t size,
                               const RunSettings& settings, const LzParams& params, PackedItemSink& sink,
                               ItemProgress& progress, TaskExecutor* executor, ScratchShelf* shelf) {
  CompressedFields fields;
  if (size == 0) {
    fields.FileCrc = source.GetCrc();
    progress.OnItemEnd(0);
    return fields;
  }

  const std::vector<std::uint8_t> chain = AvailableChain(settings);
  std::uint8_t method = chain[0];
  for (std::size_t i = 0;;) {
    {
      EncoderStack encoder = MakeEncoder(method, source, size, sink, params, executor, shelf);
      if (!RunCoder(*encoder.Coder, size, progress)) throw TTMyExceptionMessage(TextWithName("Can not read ", name));
      encoder.Finish();  // its last packed bytes, while a failed write can still be reported
    }                    // destroyed here: the packed data is complete in the sink
    if (sink.Count() < size) break;
    if (++i == chain.size()) break;  // the last method is taken as it is
    method = chain[i];
    sink.Restart();
    if (!source.Rewind()) throw TTMyExceptionMessage(TextWithName("Can not read ", name));
  }

  fields.PackedSize = sink.Count();
  fields.FileCrc = source.GetCrc();
  fields.Method = method;
  fields.DictSizeKb = UsesDictionary(method) ? settings.DictionarySize : 0;
  progress.OnItemEnd(size);
  return fields;
}

}  // namespace

CompressedFields CompressFile(std::string_view name, std::uint32_t size, const RunSettings& settings,
                              PackedItemSink& sink, ItemProgress& progress, TaskExecutor* executor,
                              ScratchShelf* shelf) {
  // Also checks the size ("Bad Dict Size"), for every item and method.
  const LzParams params = LzParamsFor(settings.DictionarySize);
  progress.OnItemStart(GetFileNamePart(name));
  FileCrcInStream source(name);
  if (!source.IsOpen()) throw TTMyExceptionMessage(TextWithName("Can not open ", name));
  return CompressChain(source, name, size, settings, params, sink, progress, executor, shelf);
}

CompressedFields CompressSource(RewindableCrcInStream& source, std::string_view name, std::uint32_t size,
                                const RunSettings& settings, PackedItemSink& sink, ItemProgress& progress,
                                TaskExecutor* executor) {
  const LzParams params = LzParamsFor(settings.DictionarySize);
  progress.OnItemStart(GetFileNamePart(name));
  return CompressChain(source, name, size, settings, params, sink, progress, executor, nullptr);
}

CompressedFields RecordCompressedFile(std::string_view name, std::uint32_t size, const RunSettings& settings,
                                      ItemRecording& recording, std::uint32_t progressMinStep,
                                      const std::atomic<bool>* cancelled, ScratchShelf* shelf) {
  // Nothing may leave a worker thread: every error waits for the writer.
  try {
    RecordingItemSink sink(recording);
    RecordingProgress progress(recording, progressMinStep, cancelled);
    return CompressFile(name, size, settings, sink, progress, nullptr, shelf);
  } catch (...) {
    recording.SetError(std::current_exception());
    return {};
  }
}

namespace {

void SetFields(ArchiveWriter& writer, const CompressedFields& fields) {
  writer.SetPackedSize(fields.PackedSize);
  writer.SetFileCrc(fields.FileCrc);
  writer.SetMethod(fields.Method);
  writer.SetDictSizeKb(fields.DictSizeKb);
}

}  // namespace

int ItemCompressor::CompressItem() {
  ArchiveItemSink sink(Writer);
  SetFields(Writer, CompressFile(Writer.ItemName(), Writer.OriginalSize(), Settings, sink, *this, Executor));
  return 0;
}

int ItemCompressor::CompressItem(RewindableCrcInStream& source) {
  ArchiveItemSink sink(Writer);
  SetFields(Writer, CompressSource(source, Writer.ItemName(), Writer.OriginalSize(), Settings, sink, *this, Executor));
  return 0;
}

int ItemCompressor::CommitRecordedItem(const ItemRecording& recording, const CompressedFields& fields) {
  OnItemStart(GetFileNamePart(Writer.ItemName()));
  ArchiveItemSink sink(Writer);
  recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t> bytes) {
    switch (kind) {
      case ItemRecording::Kind::Total:
        OnSetTotal(value);
        break;
      case ItemRecording::Kind::Completed:
        OnSetCompleted(value);
        break;
      case ItemRecording::Kind::Bytes:
        sink.Write(bytes);
        break;
      case ItemRecording::Kind::Restart:
        sink.Restart();
        break;
    }
  });
  if (sink.Count() != fields.PackedSize)
    throw TTMyExceptionMessage(TextWithName("Inconsistent item coded for ", Writer.ItemName()));
  SetFields(Writer, fields);
  OnItemEnd(Writer.OriginalSize());
  return 0;
}
