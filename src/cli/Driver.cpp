#include "cli/Driver.h"

#include <cstdint>
#include <string>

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

// Creates the temporary archive after removing any stale file of that name,
// so that no old bytes stay behind the new contents. It takes the permissions
// of the archive it is to replace, before any item data is written.
void CreateTemporaryArchive(ArchiveWriter& writer, const std::string& temporaryName,
                            const std::string& archiveName, bool archiveExists) {
  RemoveFile(temporaryName);
  writer.Create(temporaryName, 0, archiveName);
  if (archiveExists && !CopyFilePermissions(archiveName, temporaryName)) {
    throw TTMyExceptionMessage("Can not set the permissions of " + temporaryName);
  }
}

// The new archive reaches the disk before it takes the old one's place, so a
// crash right after the swap cannot leave a partial archive under the name.
void ReplaceArchive(ArchiveReader& reader, ArchiveWriter& writer, const std::string& temporaryName,
                    const std::string& archiveName) {
  reader.Close();
  if (!writer.Flush() || !writer.Close()) {
    throw TTMyExceptionMessage("Can not write " + temporaryName);
  }
  if (RenameFile(temporaryName, archiveName)) {
    return;
  }
  // A system that cannot replace a file in one step: remove the old one first.
  if (!RemoveFile(archiveName) || !RenameFile(temporaryName, archiveName)) {
    throw TTMyExceptionMessage("Can not rename " + temporaryName + " to " + archiveName);
  }
}

void DiscardTemporaryArchive(ArchiveReader& reader, ArchiveWriter& writer,
                             const std::string& temporaryName) {
  reader.Close();
  writer.Close();
  RemoveFile(temporaryName);
}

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

void RunDelete(const MaskList& masks) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  RefuseTemporaryExtension(archiveName);
  CheckPresence(archiveName);
  const std::string temporaryName = BuildTemporaryName(archiveName);
  ArchiveReader reader;
  OpenArchive(reader, masks, archiveName);
  ArchiveWriter writer;
  CreateTemporaryArchive(writer, temporaryName, archiveName, true);
  PrintArchiveLine("Updating", archiveName);
  const CommandResult result = Delete(reader, writer);
  if (result == kResultOk) {
    ReplaceArchive(reader, writer, temporaryName, archiveName);
    return;
  }
  DiscardTemporaryArchive(reader, writer, temporaryName);
  if (result == kResultArchiveEmpty) {
    PrintText("\nDeleting empty archive ");
    PrintText(archiveName);
    if (!RemoveFile(archiveName)) {
      throw TTMyExceptionMessage("Can not delete " + archiveName);
    }
    return;
  }
  throw TTMyExceptionCode(result);
}

void RunAdd(const SwitchParser& parser, MaskList& masks) {
  const std::string& archiveName = gRunSettings.ArchiveName;
  RefuseTemporaryExtension(archiveName);
  const std::string temporaryName = BuildTemporaryName(archiveName);
  ExcludeName(masks, temporaryName);
  ExcludeName(masks, archiveName);
  ExcludeExistingFile(masks, archiveName);
  const bool recurse = parser.IsPresent(kSwitchRecurse);

  const bool archiveExists = FileExists(archiveName);
  MaskList allItems;
  allItems.AddMask(std::string(kAllFiles));
  ArchiveReader reader;
  if (archiveExists) {
    OpenArchive(reader, allItems, archiveName);
  }
  ArchiveWriter writer;
  CreateTemporaryArchive(writer, temporaryName, archiveName, archiveExists);
  // Only now is the file of the temporary name the one this run writes.
  ExcludeExistingFile(masks, temporaryName);
  if (parser.IsPresent(kSwitchPassword)) {
    writer.SetPassword(*parser.Switch(kSwitchPassword).Text);
  }
  const CommandResult result =
      archiveExists ? Update(masks, reader, writer, recurse) : Create(masks, writer, recurse);
  if (result == kResultOk) {
    ReplaceArchive(reader, writer, temporaryName, archiveName);
    return;
  }
  DiscardTemporaryArchive(reader, writer, temporaryName);
  if (result == kResultNothingAdded && !archiveExists) {
    return;
  }
  throw TTMyExceptionCode(result);
}

}  // namespace

void RunDriver(std::span<const std::string_view> arguments) {
  PrepareConsole();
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
