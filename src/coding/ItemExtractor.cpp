// The extract and test side of the item pipeline: archive -> un-garbling ->
// decoder -> CRC -> file (or nothing).
#include "coding/ItemExtractor.h"

#include <exception>
#include <string>

#include "archive/ArchiveItemStreams.h"
#include "coding/ItemFileWriter.h"
#include "coding/MethodTable.h"
#include "common/ConsoleName.h"
#include "common/Exceptions.h"
#include "lz/LzParams.h"

CommandResult DecodeItemData(const ItemHeader& header, InStream& source, CrcOutStream& sink, ItemProgress& progress,
                             ScratchShelf* shelf) {
  const std::uint8_t method = header.Method;
  LzParams params;
  if (UsesDictionary(method)) SetDictionarySize(header.DictSizeKb, params);
  if (!HasDecoder(method)) return kResultUnknownMethod;
  CommandResult result = kResultOk;
  {
    DecoderStack decoder = MakeDecoder(method, sink, source, header.PackedSize, header.OriginalSize, params, shelf);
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

CommandResult RecordDecodedItem(const ItemHeader& header, const BlockBuffer& packed, const PasswordGarbler& garbler,
                                bool keepBytes, ItemRecording& recording, std::uint32_t progressMinStep,
                                const std::atomic<bool>* cancelled, ScratchShelf* shelf) {
  if (header.FormatVersion != kFormatVersion) return kResultUnknownMethod;
  // Nothing may leave a worker thread: every error waits for the writer.
  try {
    PackedMemoryInStream source(packed, garbler);
    RecordingCrcOutStream sink(recording, keepBytes);
    RecordingProgress progress(recording, progressMinStep, cancelled);
    return DecodeItemData(header, source, sink, progress, shelf);
  } catch (...) {
    recording.SetError(std::current_exception());
    return kResultOk;
  }
}

CommandResult ItemExtractor::DecodeItem(InStream& source, CrcOutStream& sink) {
  return DecodeItemData(Reader.Header(), source, sink, *this);
}

// An item that bears the name of the archive being read would replace it:
// the run reads on from its open file, but the user's archive would be gone
// for one item's bytes. The name is refused as a file that cannot be opened.
// Other files are replaced whoever holds them, so this is asked of the
// archive's identity, not of any lock.
void ItemExtractor::RefuseTheArchive(const ItemTarget& target) const {
  if (Reader.IsArchiveNamed(target.Path())) throw TTMyExceptionMessage(TextWithName("Can not open ", target.Path()));
}

CommandResult ItemExtractor::ExtractRecordedItem(const ItemHeader& header, std::string_view baseName,
                                                 const ItemRecording& recording, CommandResult decodeResult,
                                                 const ItemTarget& target) {
  if (header.FormatVersion != kFormatVersion) return kResultUnknownMethod;
  OnItemStart(baseName);
  if (Test) {
    recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t>) {
      if (kind == ItemRecording::Kind::Total) OnSetTotal(value);
      if (kind == ItemRecording::Kind::Completed) OnSetCompleted(value);
    });
  } else {
    RefuseTheArchive(target);
    ItemFileWriter file(target);
    recording.Replay([&](ItemRecording::Kind kind, std::uint32_t value, std::span<const std::uint8_t> bytes) {
      if (kind == ItemRecording::Kind::Total) OnSetTotal(value);
      if (kind == ItemRecording::Kind::Completed) OnSetCompleted(value);
      if (kind == ItemRecording::Kind::Bytes) file.Write(bytes);
    });
    file.Finish(header, decodeResult);
  }
  OnItemEnd(header.OriginalSize);
  return decodeResult;
}

CommandResult ItemExtractor::ExtractItem(const ItemTarget& target) {
  if (Reader.FormatVersion() != kFormatVersion) return kResultUnknownMethod;
  OnItemStart(Reader.BaseName());
  ArchiveItemInStream source(Reader);
  CommandResult result = kResultOk;
  if (Test) {
    NullCrcOutStream sink;
    result = DecodeItem(source, sink);
  } else {
    RefuseTheArchive(target);
    ItemFileWriter file(target);
    ItemFileCrcOutStream sink(file);
    result = DecodeItem(source, sink);
    file.Finish(Reader.Header(), result);
  }
  OnItemEnd(Reader.OriginalSize());
  return result;
}
