// "d": the new archive holds every old item the masks do not select, copied
// byte for byte.
#include <cstdint>

#include "commands/Commands.h"
#include "common/ConsoleName.h"
#include "commands/ConsoleReport.h"

CommandResult Delete(ArchiveRewrite& rewrite) {
  ArchiveReader& reader = rewrite.OldReader();
  std::uint32_t deleted = 0;
  std::uint32_t kept = 0;
  for (int match; (match = reader.NextItem()) != 0;) {
    if (match == 1) {
      PrintReportLine(TextWithName("Deleting ", reader.Name()));
      PrintText("  Ok\n");
      ++deleted;
    } else {
      rewrite.CopyOldItem();
      ++kept;
    }
  }
  PrintFileCount(deleted);
  return kept == 0 ? kResultArchiveEmpty : kResultOk;
}
