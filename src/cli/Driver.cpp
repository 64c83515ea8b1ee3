// The driver: the command line is joined, parsed and checked, the run
// settings fixed, and one command run.
#include "cli/Driver.h"

#include <cstdint>
#include <string>

#include "archive/ArchiveNames.h"
#include "cli/MaskValidity.h"
#include "cli/SwitchParser.h"
#include "cli/SwitchSettings.h"
#include "cli/SwitchTable.h"
#include "cli/Usage.h"
#include "commands/CommandRuns.h"
#include "commands/Commands.h"
#include "commands/ConsoleReport.h"
#include "common/AsciiCase.h"
#include "common/Exceptions.h"
#include "common/RunSettings.h"
#include "platform/Console.h"
#include "platform/InterruptCleanup.h"
#include "platform/MatchMask.h"
#include "platform/SharedArena.h"
#include "platform/ThreadCount.h"

namespace {

// The joined command line is held in 1000 bytes.
constexpr std::size_t kMaxCommandLineLength = 1000;

enum class Command { Extract, ExtractNames, Test, Delete, Add, List, VerboseList };

// Pairs a command letter, stored in upper case, with what it selects.
struct CommandWord {
  std::string_view Word;
  Command Which;
};

// Compared exactly, in this order.
constexpr CommandWord kCommandWords[] = {
    {"X", Command::Extract}, {"E", Command::ExtractNames}, {"T", Command::Test},        {"D", Command::Delete},
    {"A", Command::Add},     {"L", Command::List},         {"V", Command::VerboseList},
};

// Argument boundaries are not kept: the single argument "a b" and the two arguments "a" and "b"
// give the same line.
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

// A name of exactly kMaxNameLength bytes still passes.
void CheckNameLength(std::string_view name) {
  if (name.size() > kMaxNameLength) {
    CommandLineError("Incorrect command line");
  }
}

// Reads the joined command line into `parser`. False when the run ends here
// with the usage text (no arguments, -? or -h); command-line errors throw.
bool ParseCommandLine(std::span<const std::string_view> arguments, SwitchParser& parser) {
  if (arguments.empty()) {
    PrintUsage();
    return false;
  }
  std::string line = JoinArguments(arguments);
  // Measured on the joined line, separating spaces included, and before the conversion below.
  if (line.size() > kMaxCommandLineLength) {
    CommandLineError("Incorrect command line");
  }
  ConvertToOem(line);

  switch (parser.Parse(line, kSwitchTable)) {
    case SwitchParser::Status::Ok:
      break;
    case SwitchParser::Status::BadSwitch:
      // CommandLineError throws, so control does not run on into the next case.
      CommandLineError("Incorrect switch");
    case SwitchParser::Status::TooManyWords:
      CommandLineError("Incorrect command line");
  }
  // Looked at before the word count, so a lone -? prints the usage instead of failing for want of
  // a command and an archive. A line that does not parse has already thrown by now, even if it
  // also asks for help.
  if (parser.IsPresent(kSwitchHelpQuestion) || parser.IsPresent(kSwitchHelp)) {
    PrintUsage();
    return false;
  }
  if (parser.WordCount() < 2) {
    CommandLineError("Incorrect command line");
  }
  for (std::size_t i = 0; i < parser.WordCount(); ++i) {
    CheckNameLength(parser.Word(i));
  }
  if (parser.IsPresent(kSwitchOutputDir)) {
    // Checked whatever the command is, although RunCommand uses the directory for X and E alone.
    CheckNameLength(*parser.Switch(kSwitchOutputDir).Text);
  }
  return true;
}

// Word 0 is the command, word 1 the archive, the rest are masks. The words
// are upper-cased (the archive name only where the system's names ignore
// case) and the masks checked.
const CommandWord& ReadCommandWords(SwitchParser& parser, CommandRequest& request) {
  // With a command and an archive but no masks, the command applies to every file.
  if (parser.WordCount() == 2) {
    request.Masks.AddMask(std::string(kEveryFileMask));
  }
  // Lets "x" match the table's "X". The words are changed inside the parser, so later readers of
  // Word see the upper-cased form.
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
    request.Masks.AddMask(mask);
  }
  // Stays null for an unknown word, which is reported only after the checks below. Otherwise it
  // points into the constant table, so the reference returned outlives this call.
  const CommandWord* command = nullptr;
  for (const CommandWord& candidate : kCommandWords) {
    if (parser.Word(0) == candidate.Word) {
      command = &candidate;
      break;
    }
  }
  // The archive name and the switches are checked before the command word.
  gRunSettings.ArchiveName = BuildArchiveName(parser.Word(1));
  CheckNameLength(gRunSettings.ArchiveName);
  // The temporary name is built from the archive name and must fit the same limit, so an archive
  // name that passes by itself can still be refused here.
  CheckNameLength(BuildTemporaryName(gRunSettings.ArchiveName));
  ApplySwitches(parser, gRunSettings);
  if (command == nullptr) {
    CommandLineError("Incorrect command");
  }
  return *command;
}

// Fills in what the request still lacks, then hands it to the command. Extraction and testing
// share RunExtractCommand and differ in the mode passed, just as the two listings differ in one
// flag.
void RunCommand(Command which, const SwitchParser& parser, CommandRequest& request) {
  if (parser.IsPresent(kSwitchPassword)) {
    request.Password = *parser.Switch(kSwitchPassword).Text;
  }
  request.Recurse = parser.IsPresent(kSwitchRecurse);
  switch (which) {
    case Command::Extract:
    case Command::ExtractNames:
      // T does not come through here, so an output directory given with it leaves
      // gRunSettings.OutputDir untouched.
      if (parser.IsPresent(kSwitchOutputDir)) {
        gRunSettings.UseOutputDir = true;
        gRunSettings.OutputDir = *parser.Switch(kSwitchOutputDir).Text;
      }
      RunExtractCommand(request, which == Command::Extract ? kExtractFullPaths : kExtractNameParts);
      break;
    case Command::Test:
      RunExtractCommand(request, kExtractTest);
      break;
    case Command::Delete:
      RunDeleteCommand(request);
      break;
    case Command::Add:
      RunAddCommand(request);
      break;
    case Command::List:
      RunListCommand(request, false);
      break;
    case Command::VerboseList:
      RunListCommand(request, true);
      break;
  }
}

}  // namespace

// Goes from raw arguments to one finished command. Parsing fills the parser, ReadCommandWords
// moves masks into the request and settings into gRunSettings, and RunCommand adds the password,
// recursion and output directory before it starts the work. Nothing here catches exceptions, so
// command-line errors pass on to the caller.
void RunDriver(std::span<const std::string_view> arguments) {
  PrepareConsole();
  InstallInterruptHandlers();
  PrintBanner();
  SwitchParser parser;
  // The usage text was printed; returning normally means this is not treated as an error.
  if (!ParseCommandLine(arguments, parser)) {
    return;
  }
  CommandRequest request;
  const CommandWord& command = ReadCommandWords(parser, request);
  // Reached only once the whole command line has been accepted, and settled before RunCommand so
  // that the command finds the thread settings in place.
  gRunSettings.Threads = RunThreadCount(kCoderMemoryPerThread);
  gRunSettings.ThreadsChosen = ChosenThreadCount().has_value();
  // Done before the command starts, and skipped when the run has a single thread.
  if (gRunSettings.Threads > 1) ShareOneAllocatorArena();
  RunCommand(command.Which, parser, request);
}
