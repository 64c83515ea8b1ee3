#include "cli/Driver.h"

#include <cstdint>
#include <string>
#include <utility>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "commands/Commands.h"
#include "cli/ArchiveNames.h"
#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"
#include "platform/MaskList.h"
#include "cli/MaskValidity.h"
#include "common/RunSettings.h"
#include "cli/SwitchParser.h"
#include "cli/SwitchSettings.h"
#include "cli/SwitchTable.h"
#include "cli/Usage.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileId.h"
#include "platform/InterruptCleanup.h"
#include "platform/TestPause.h"

namespace {

// The joined command line is held in 1000 bytes.
constexpr std::size_t kMaxCommandLineLength = 1000;

constexpr std::string_view kAllFiles = "*.*";

enum class Command { Extract, ExtractNames, Test, Delete, Add, List, VerboseList };

struct CommandWord {
  std::string_view Word;
  Command Which;
};

// Compared exactly, in this order.
constexpr CommandWord kCommandWords[] = {
    {"X", Command::Extract}, {"E", Command::ExtractNames}, {"T", Command::Test},
    {"D", Command::Delete},  {"A", Command::Add},          {"L", Command::List},
    {"V", Command::VerboseList},
};

void UpperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

std::string JoinArguments(std::span<const std::string_view> arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) {
      line += ' ';
    }
    line += arguments[i];
  }
  return line;
}

void CheckNameLength(std::string_view name) {
  if (name.size() > kMaxNameLength) {
    CommandLineError("Incorrect command line");
  }
}

void CheckPresence(const std::string& archiveName) {
  if (!FileExists(archiveName)) {
    throw TTMyExceptionCodeMessage(5, "Can't find \n" + archiveName);
  }
}

void CheckSignature(const ArchiveReader& reader, const std::string& archiveName) {
  if (!reader.IsArchive()) {
    throw TTMyExceptionCodeMessage(7, archiveName + "\n is not .ZOQ archive ");
  }
}

void CheckExtractResult(CommandResult result) {
  if (result == kResultCrcError) {
    throw TTMyExceptionCodeMessage(4, "CRC error");
  }
  if (result == kResultUnknownMethod) {
    throw TTMyExceptionCodeMessage(2, "ERROR: unknown method");
  }
  // The skip lines have said it all; only the exit code (1) is left to tell.
  if (result == kResultItemsSkipped) {
    throw TTMyException{};
  }
}

void PrintArchiveLine(std::string_view word, std::string_view archiveName) {
  PrintText(word);
  PrintText(" archive: ");
  PrintText(archiveName);
  PrintText("\n");
}

void OpenArchive(ArchiveReader& reader, const MaskList& filter, const std::string& archiveName) {
  reader.Open(filter, archiveName);
  CheckSignature(reader, archiveName);
}

// Owns the temporary archive from its creation until it is the archive:
// every way out that does not put it in place (an error, a result that keeps
// the old archive, an exception passing) removes it, and so does an
// interrupt while it exists. Declared after the writer, so it is destroyed
// first, while the writer still holds the file.
class TemporaryArchive {
 public:
  TemporaryArchive(ArchiveWriter& writer, std::string name) : Writer(writer), PlannedName(std::move(name)) {}
  ~TemporaryArchive() { Discard(); }
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  // Creates the file (the writer removes a stale file or link of the name
  // first) and gives it the permissions and owner of the archive it is to
  // replace, before any item data is written.
  void Create(const std::string& archiveName, const std::string* replaced) {
    Writer.Create(PlannedName, 0, archiveName);
    FileName = PlannedName;
    SetInterruptCleanup(kCleanupRelativeToWorkingDirectory, FileName);
    if (replaced != nullptr && !CopyFilePermissions(*replaced, FileName)) {
      throw TTMyExceptionMessage("Can not set the permissions of " + FileName);
    }
  }

  // The new archive reaches the disk before it takes the old one's place, so
  // a crash right after the swap cannot leave a partial archive under the
  // name. The reader's lock on the old archive is held across the rename
  // where the system allows, so no other run reads the old contents in
  // between; one rename, never a removal first. A new archive never replaces
  // one that another run created meanwhile.
  void PutInPlace(ArchiveReader& reader, const std::string& target, bool replaceExisting) {
    if (!Writer.Flush()) throw TTMyExceptionMessage("Can not write " + FileName);
    TestPausePoint("replace");
    if (!OpenFilesCanBeRenamed()) {
      reader.Close();
      if (!Writer.Close()) throw TTMyExceptionMessage("Can not write " + FileName);
    }
    ClearInterruptCleanup();
    const bool renamed = replaceExisting ? RenameFile(FileName, target) : RenameFileNoReplace(FileName, target);
    if (!renamed) {
      SetInterruptCleanup(kCleanupRelativeToWorkingDirectory, FileName);
      throw TTMyExceptionMessage("Can not rename " + FileName + " to " + target);
    }
    FileName.clear();
    // Every byte was synced above; the descriptors only let go of the locks.
    Writer.Close();
    reader.Close();
  }

  void Discard() {
    if (FileName.empty()) return;
    ClearInterruptCleanup();
    Writer.Discard();
    FileName.clear();
  }

 private:
  // AT_FDCWD: names are relative to the working directory.
  static constexpr int kCleanupRelativeToWorkingDirectory = -100;

  ArchiveWriter& Writer;
  const std::string PlannedName;
  std::string FileName;  // the file while it exists; empty before and after
};

// An archive that is its own temporary file would be deleted before it is read.
void RefuseTemporaryExtension(const std::string& archiveName) {
  if (HasTemporaryExtension(archiveName)) {
    throw TTMyExceptionMessage("The archive name " + archiveName +
                               " has the extension of the temporary archive, " +
                               std::string(kTemporaryExtension));
  }
}

// Keeps the archive and its temporary file out of the directory scan under
// any spelling: by the name as given, with '/' read as a backslash like the
// scan's relative paths, and by file identity (ExcludeExistingFile).
void ExcludeName(MaskList& masks, std::string_view name) {
  std::string withBackslashes(name);
  for (char& c : withBackslashes) {
    if (c == '/') {
      c = '\\';
    }
  }
  masks.AddExcludedName(std::string(name));
  if (withBackslashes != name) {
    masks.AddExcludedName(std::move(withBackslashes));
  }
}

void ExcludeExistingFile(MaskList& masks, std::string_view name) {
  FileId id;
  if (GetFileIdentity(name, id)) {
    masks.AddExcludedId(id);
  }
}

void RunExtract(const SwitchParser& parser, const MaskList& masks, std::uint32_t mode) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  CheckPresence(archiveName);
  ArchiveReader reader;
  OpenArchive(reader, masks, archiveName);
  PrintArchiveLine("Processing", archiveName);
  if (parser.IsPresent(kSwitchPassword)) {
    reader.SetPassword(*parser.Switch(kSwitchPassword).Text);
  }
  CheckExtractResult(Extract(reader, mode));
}

void RunList(const MaskList& masks, bool verbose) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  CheckPresence(archiveName);
  ArchiveReader reader;
  OpenArchive(reader, masks, archiveName);
  List(reader, verbose);
}

// The archive a changing command works on: behind a symbolic link, the file
// the link names, so that the new archive takes its place and the link stays.
std::string ReplacedFile(const std::string& archiveName) {
  std::string target = ResolveLinkedName(archiveName);
  RefuseTemporaryExtension(target);
  return target;
}

void RunDelete(const MaskList& masks) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  RefuseTemporaryExtension(archiveName);
  CheckPresence(archiveName);
  const std::string target = ReplacedFile(archiveName);
  ArchiveReader reader;
  reader.Open(masks, target, File::Lock::Exclusive);
  CheckSignature(reader, archiveName);
  ArchiveWriter writer;
  TemporaryArchive temporary(writer, BuildTemporaryName(target));
  temporary.Create(archiveName, &target);
  PrintArchiveLine("Updating", archiveName);
  const CommandResult result = Delete(reader, writer);
  if (result == kResultOk) {
    temporary.PutInPlace(reader, target, true);
    return;
  }
  temporary.Discard();
  if (result == kResultArchiveEmpty) {
    PrintText("\nDeleting empty archive ");
    PrintText(archiveName);
    if (!reader.RemoveArchiveFile()) {
      throw TTMyExceptionMessage("Can not delete " + archiveName);
    }
    return;
  }
  throw TTMyExceptionCode(result);
}

void RunAdd(const SwitchParser& parser, MaskList& masks) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  RefuseTemporaryExtension(archiveName);
  const std::string target = ReplacedFile(archiveName);
  const std::string temporaryName = BuildTemporaryName(target);
  ExcludeName(masks, temporaryName);
  ExcludeName(masks, BuildTemporaryName(archiveName));
  ExcludeName(masks, archiveName);
  ExcludeExistingFile(masks, archiveName);
  const bool recurse = parser.IsPresent(kSwitchRecurse);

  const bool archiveExists = FileExists(archiveName);
  MaskList allItems;
  allItems.AddMask(std::string(kAllFiles));
  ArchiveReader reader;
  if (archiveExists) {
    reader.Open(allItems, target, File::Lock::Exclusive);
    CheckSignature(reader, archiveName);
  }
  ArchiveWriter writer;
  TemporaryArchive temporary(writer, temporaryName);
  temporary.Create(archiveName, archiveExists ? &target : nullptr);
  // Only now is the file of the temporary name the one this run writes.
  ExcludeExistingFile(masks, temporaryName);
  if (parser.IsPresent(kSwitchPassword)) {
    writer.SetPassword(*parser.Switch(kSwitchPassword).Text);
  }
  const CommandResult result =
      archiveExists ? Update(masks, reader, writer, recurse) : Create(masks, writer, recurse);
  if (result == kResultOk) {
    temporary.PutInPlace(reader, target, archiveExists);
    return;
  }
  temporary.Discard();
  if (result == kResultNothingAdded && !archiveExists) {
    return;
  }
  throw TTMyExceptionCode(result);
}

}  // namespace

void RunDriver(std::span<const std::string_view> arguments) {
  PrepareConsole();
  InstallInterruptHandlers();
  PrintBanner();
  if (arguments.empty()) {
    PrintUsage();
    return;
  }

  std::string line = JoinArguments(arguments);
  if (line.size() > kMaxCommandLineLength) {
    CommandLineError("Incorrect command line");
  }
  ConvertToOem(line);

  SwitchParser parser;
  switch (parser.Parse(line, kSwitchTable)) {
    case SwitchParser::Status::Ok:
      break;
    case SwitchParser::Status::BadSwitch:
      CommandLineError("Incorrect switch");
    case SwitchParser::Status::TooManyWords:
      CommandLineError("Incorrect command line");
  }
  if (parser.IsPresent(kSwitchHelpQuestion) || parser.IsPresent(kSwitchHelp)) {
    PrintUsage();
    return;
  }
  if (parser.WordCount() < 2) {
    CommandLineError("Incorrect command line");
  }
  for (std::size_t i = 0; i < parser.WordCount(); ++i) {
    CheckNameLength(parser.Word(i));
  }
  if (parser.IsPresent(kSwitchOutputDir)) {
    CheckNameLength(*parser.Switch(kSwitchOutputDir).Text);
  }

  // Word 0 is the command, word 1 the archive, the rest are masks.
  MaskList masks;
  if (parser.WordCount() == 2) {
    masks.AddMask(std::string(kAllFiles));
  }
  UpperCaseAscii(parser.Word(0));
  if (UpperCasesArchiveName()) {
    UpperCaseAscii(parser.Word(1));
  }
  for (std::size_t i = 2; i < parser.WordCount(); ++i) {
    std::string& mask = parser.Word(i);
    UpperCaseAscii(mask);
    if (!IsValidMask(mask)) {
      CommandLineError("Incorrect file mask");
    }
    masks.AddMask(mask);
  }

  RunSettings& settings = gRunSettings;
  settings.ArchiveName = BuildArchiveName(parser.Word(1));
  CheckNameLength(settings.ArchiveName);
  CheckNameLength(BuildTemporaryName(settings.ArchiveName));
  ApplySwitches(parser, settings);

  const std::string& word = parser.Word(0);
  const CommandWord* command = nullptr;
  for (const CommandWord& candidate : kCommandWords) {
    if (word == candidate.Word) {
      command = &candidate;
      break;
    }
  }
  if (command == nullptr) {
    CommandLineError("Incorrect command");
  }

  switch (command->Which) {
    case Command::Extract:
    case Command::ExtractNames:
      if (parser.IsPresent(kSwitchOutputDir)) {
        settings.UseOutputDir = true;
        settings.OutputDir = *parser.Switch(kSwitchOutputDir).Text;
      }
      RunExtract(parser, masks,
                 command->Which == Command::Extract ? kExtractFullPaths : kExtractNameParts);
      break;
    case Command::Test:
      RunExtract(parser, masks, kExtractTest);
      break;
    case Command::Delete:
      RunDelete(masks);
      break;
    case Command::Add:
      RunAdd(parser, masks);
      break;
    case Command::List:
      RunList(masks, false);
      break;
    case Command::VerboseList:
      RunList(masks, true);
      break;
  }
}
