// What the console needs from the system before the first line is printed,
// and the conventions of the command line that differ between systems.
#pragma once

#include <string>

// Switches the file API to the OEM code page and standard output to binary.
void PrepareConsole();
// Converts a typed argument to the OEM code page in place.
void ConvertToOem(std::string& text);
// True for a character that starts a switch ('-' everywhere, '/' on Windows).
bool IsSwitchChar(char c);
// Whether the archive name is upper-cased like the other words of a command
// line (on Windows; a case-sensitive file system keeps it as typed).
bool UpperCasesArchiveName();
