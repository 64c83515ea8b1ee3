// Console conventions on POSIX: names are bytes as typed, so there is no code
// page to switch to; a leading '/' is an absolute path, so only '-' starts a
// switch; the file system is case-sensitive, so the archive name keeps its
// case.

#include "platform/Console.h"

void PrepareConsole() {}

void ConvertToOem(std::string& /*text*/) {}

bool IsSwitchChar(char c) { return c == '-'; }

bool UpperCasesArchiveName() { return false; }
