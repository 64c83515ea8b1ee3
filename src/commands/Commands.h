// The command functions that the command runs call once the archive reader,
// or the rewrite of the archive, is open. They read gRunSettings and report on standard output.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/ArchiveReader.h"
#include "archive/ArchiveRewrite.h"
#include "common/CommandResult.h"
#include "platform/MaskList.h"

// How "a" ended: its result, and whether files of the scan were left out
// because no archive could give their names back (a "Skipping" line said
// which, and why; the run then ends with exit code 1).
struct AddResult {
  CommandResult Result = kResultOk;
  bool NamesSkipped = false;
};

// "a" on a missing archive: prints "\nCreating archive : <ArchiveName>\n",
// adds every file the scan yields, prints the totals. 5 when nothing was added.
AddResult Create(const MaskList& masks, ArchiveRewrite& rewrite, bool recurse);
// "a" on an existing archive: copies the old items KeepOldItem keeps (the
// old reader's filter is "*.*"; every item is visited), then adds the files
// found.
AddResult Update(const MaskList& masks, ArchiveRewrite& rewrite, bool recurse);
// Whether an old item survives an update: it does unless the scan will add
// its file again.
bool KeepOldItem(const MaskList& masks, std::string_view storedName, bool recurse);

// "d": copies every item whose bare name the old reader's filter does not
// match. 3 when no item was kept.
CommandResult Delete(ArchiveRewrite& rewrite);

// Modes of Extract.
inline constexpr std::uint32_t kExtractFullPaths = 0;  // "x"
inline constexpr std::uint32_t kExtractNameParts = 1;  // "e"
inline constexpr std::uint32_t kExtractTest = 2;       // "t"
// "x", "e", "t" over the items the reader's filter selects. 0, or the first
// failing item's result (2 or 4); 6 when every item was done but some were
// skipped as unsafe (their "Skipping" lines have told which).
CommandResult Extract(ArchiveReader& reader, std::uint32_t mode);

// "l" (verbose false) and "v" (verbose true). Always 0.
CommandResult List(ArchiveReader& reader, bool verbose);
