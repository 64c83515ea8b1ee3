// The Windows console conventions: OEM names for the file API and the command
// line, standard output in binary mode (no "\r\n"), '-' and '/' as switch
// characters, and archive names upper-cased like every other word.
#include "platform/Console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/WindowsApi.h"

void PrepareConsole() {
  SetFileApisToOEM();
  _setmode(_fileno(stdout), _O_BINARY);
}

void ConvertToOem(std::string& text) {
  if (!text.empty()) CharToOemA(text.c_str(), text.data());
}

bool IsSwitchChar(char c) { return c == '-' || c == '/'; }

bool UpperCasesArchiveName() { return true; }
