// Each command from the opening of its archive to its end: the checks of the
// archive name and signature, the temporary archive of "a" and "d" and its
// replacing of the old archive, and the command's result turned into the
// error that ends the run. The archive is named by gRunSettings.ArchiveName.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/MaskList.h"

// What a command takes from the command line beyond the run settings.
struct CommandRequest {
  MaskList Masks;                       // the typed masks, or "*.*"
  std::optional<std::string> Password;  // -g
  bool Recurse = false;                 // -r
};

// "a": the archive and its temporary file are added to the request's
// excluded names, so no spelling of them is ever added to itself.
void RunAddCommand(CommandRequest& request);
void RunDeleteCommand(const CommandRequest& request);
// "x", "e" and "t" by their mode (kExtractFullPaths, kExtractNameParts, kExtractTest).
void RunExtractCommand(const CommandRequest& request, std::uint32_t mode);
void RunListCommand(const CommandRequest& request, bool verbose);
