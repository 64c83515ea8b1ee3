// The extract and test side of the item pipeline: archive -> un-garbling ->
// decoder -> CRC -> file (or nothing).
#include "coding/ItemExtractor.h"

#include <exception>
#include <string>

#include "archive/ArchiveItemStreams.h"
#include "coding/MethodTable.h"
#include "lz/LzParams.h"
#include "common/ConsoleName.h"
#include "common/Exceptions.h"
#include "platform/ExtractedFile.h"
#include "platform/TestPause.h"
#include "platform/File.h"

namespace {

// The decoded bytes on their way into the file being extracted.
class ExtractedFileCrcOutStream : public CrcOutStream {
 public:
  ExtractedFileCrcOutStream(ExtractedFile& sink, std::string_view shown) : Sink(sink), Shown(shown) {}

 protected:
  void WriteRaw(std::span<const std::uint8_t> buffer) override {
    if (!Sink.Write(buffer)) throw TTMyExceptionMessage(TextWithName("Can not write ", Shown));
  }

 private:
  ExtractedFile& Sink;
  std::string_view Shown;
};

}  // namespace

CommandResult DecodeItemData(const ItemHeader& header, InStream& source, CrcOutStream& sink, ItemProgress& progress) {
  const std::uint8_t method = header.Method;
  LzParams params;
  if (UsesDictionary(method)) SetDictionarySize(header.DictSizeKb, params);
  if (!HasDecoder(method)) return kResultUnknownMethod;
  CommandResult result = kResultOk;
  {
    DecoderStack decoder = MakeDecoder(method, sink, source, header.PackedSize, header.OriginalSize, params);
    result = RunCoder(*decoder.Coder, header.OriginalSize, progress) ? kResultOk : kResultCrcError;
    // Its last buffered bytes, while a failed write (a full disk) can still
    // end the run instead of leaving a short file behind an "Ok".
    decoder.Finish();
  }  // destroyed here: everything decoded is in the sink
  if (result != kResultOk) return result;
  // Stored data is the original bytes; any other packed size is damage, even
  // when the bytes that are there happen to give the right CRC.
  if (method == 0 && header.PackedSize != header.OriginalSize) return kResultCrcError;
  return sink.GetCrc() == header.FileCrc ? kResultOk : kResultCrcError;
}

CommandResult RecordDecodedItem(const ItemHeader& header, std::span<const std::uint8_t> packed,
                                const PasswordGarbler& garbler, bool keepBytes, ItemRecording& recording,
                                std::uint32_t progressMinStep, const std::atomic<bool>* cancelled) {
  if (header.FormatVersion != kFormatVersion) return kResultUnknownMethod;
  // Nothing may leave a worker thread: every error waits for the writer.
  try {
    PackedMemoryInStream source(packed, garbler);
    RecordingCrcOutStream sink(recording, keepBytes);
    RecordingProgress progress(recording, progressMinStep, cancelled);
    return DecodeItemData(header, source, sink, progress);
  } catch (...) {
    recording.SetError(std::current_exception());
    return kResultOk;
  }
}

CommandResult ItemExtractor::DecodeItem(InStream& source, CrcOutStream& sink) {
  return DecodeItemData(Reader.Header(), source, sink, *this);
}

CommandResult ItemExtractor::ExtractRecordedItem(const ItemHeader& header, std::string_view baseName,
                                                 const ItemRecording& recording, CommandResult decodeResult,
                                                 const DirectoryHandle& directory, std::string_view name,
                                                 std::string_view shown) {
  if (header.FormatVersion != kFormatVersion) return kResultUnknownMethod;
  OnItemStart(baseName);
  if (Mode == 2) {
    recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t>) {
      if (kind == ItemRecording::Kind::Total) OnSetTotal(value);
      if (kind == ItemRecording::Kind::Completed) OnSetCompleted(value);
    });
  } else {
    ExtractedFile file;
    if (!file.Create(directory, name)) throw TTMyExceptionMessage(TextWithName("Can not open ", shown));
    ExtractedFileCrcOutStream sink(file, shown);
    recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t> bytes) {
      if (kind == ItemRecording::Kind::Total) OnSetTotal(value);
      if (kind == ItemRecording::Kind::Completed) OnSetCompleted(value);
      if (kind == ItemRecording::Kind::Bytes) sink.Write(bytes);
    });
    TestPausePoint("extract");
    file.SetTimes(header.CreationTime, header.LastAccessTime, header.LastWriteTime);
    file.SetAttributes(header.Attributes);
    if (decodeResult == kResultOk) {
      if (!file.CommitReplacing()) throw TTMyExceptionMessage(TextWithName("Can not open ", shown));
    } else {
      file.CommitIfFree();
    }
  }
  OnItemEnd(header.OriginalSize);
  return decodeResult;
}

CommandResult ItemExtractor::ExtractItem(const DirectoryHandle& directory, std::string_view name,
                                         std::string_view shown) {
  if (Reader.FormatVersion() != kFormatVersion) return kResultUnknownMethod;
  OnItemStart(Reader.BaseName());
  ArchiveItemInStream source(Reader);
  CommandResult result = kResultOk;
  if (Mode == 2) {
    NullCrcOutStream sink;
    result = DecodeItem(source, sink);
  } else {
    ExtractedFile file;
    if (!file.Create(directory, name)) throw TTMyExceptionMessage(TextWithName("Can not open ", shown));
    ExtractedFileCrcOutStream sink(file, shown);
    result = DecodeItem(source, sink);
    TestPausePoint("extract");
    // Set through the new file before it takes the name; a failure to set
    // them is not an item failure.
    file.SetTimes(Reader.CreationTime(), Reader.LastAccessTime(), Reader.LastWriteTime());
    file.SetAttributes(Reader.Attributes());
    if (result == kResultOk) {
      if (!file.CommitReplacing()) throw TTMyExceptionMessage(TextWithName("Can not open ", shown));
    } else {
      file.CommitIfFree();
    }
  }
  OnItemEnd(Reader.OriginalSize());
  return result;
}
