/*
 * Holds the program's fixed console texts and prints them through PrintText. The banner and the
 * usage are printed separately, so a caller picks which to show, and both printing functions
 * return normally. A command-line error instead prints its text and the usage, then leaves by an
 * exception.
 */
#include "cli/Usage.h"

#include "commands/ConsoleReport.h"
#include "common/Exceptions.h"

namespace {

constexpr std::string_view kBanner = "\nZOQ32 Version 0.03 Beta  Copyright (c) the ZOQ32 developers  1-Aug-1997\n";

constexpr std::string_view kUsageSummary =
    "Usage: ZOQ32 <command> <archive_name> [<file_names>...]\n"
    "Examples:  ZOQ32 a archive file*.doc, ZOQ32 e archive\n";

constexpr std::string_view kUsageDetails =
    "<Commands>\n"
    "  a: Add files to archive\n"
    "  d: Delete files from archive\n"
    "  e: Extract files from archive\n"
    "  l: List contents of archive\n"
    "  t: Test integrity of archive\n"
    "  v: Verbosely list contents of archive\n"
    "  x: eXtract files with full pathname\n"
    "<Switches>\n"
    "  g: Garble with password\n"
    "  m: with Method\n"
    "     m0: store (no compression)\n"
    "     m1: strange method\n"
    "     m2: normal compression (default)\n"
    "     m3: multimedia compression\n"
    "  md<size>:  select dictionary size in Kb.\n"
    "             Must be 2,4,8,16,64,128,256,512 or 1024 (default)\n"
    "  o: set Output directory\n"
    "  r: Recurse subdirectories\n"
    "  y: assume Yes on all queries\n";

}  // namespace

void PrintBanner() { PrintText(kBanner); }

void PrintUsage() {
  PrintText(kUsageSummary);
  PrintText(kUsageDetails);
}

void CommandLineError(std::string_view text) {
  PrintText("\nERROR: ");
  PrintText(text);
  PrintText(" \n\n");
  PrintUsage();
  // The exception carries no message because the text is already on the console; main catches it
  // silently and returns kExitError. It must come last, as nothing after it would run.
  throw TTMyException();
}
