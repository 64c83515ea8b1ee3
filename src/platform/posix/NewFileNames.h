// The two steps by which a new file takes a name on POSIX without ever
// replacing what has it: an unguessable name to create it under first, and
// the move to the name that fails when the name exists.
#pragma once

#include <string>

namespace posix {

// ".zoq32:" and 80 random bits in 16 base-32 digits. No stored item name
// can hold a ':' (the extraction's name check refuses it), so no item is
// ever extracted onto such a name, or onto one left by a killed run.
std::string UnguessableName();

// Gives the file `from` (relative to the directory descriptor `fromDir`)
// the name `to` (relative to `toDir`) only while no entry has that name:
// renameat2 with RENAME_NOREPLACE where the file system has it; else a hard
// link, which refuses an existing name just as well, and the old name
// removed; where neither works (some FUSE file systems), a plain rename
// right after a last look that nothing has the name (between the two,
// another process could still make one, which the rename would replace).
// False, with errno EEXIST and nothing changed, when the name exists.
bool MoveNoReplace(int fromDir, const char* from, int toDir, const char* to);

}  // namespace posix
