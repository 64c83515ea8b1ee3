// The banner, the usage texts and the command-line error, which prints its
// text and the usage and then ends the run.
#pragma once

#include <string_view>

void PrintBanner();
void PrintUsage();
// Prints "\nERROR: <text> \n\n" and the usage texts, then throws a bare
// TTMyException (exit code 1).
[[noreturn]] void CommandLineError(std::string_view text);
