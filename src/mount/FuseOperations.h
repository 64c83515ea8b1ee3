// The FUSE low-level operations of a mounted archive: entries found by
// parent and name, their attributes, directories listed with attributes
// (readdirplus), files opened for reading only and read through OpenItem.
// Nothing changes, so the kernel may keep every answer: entries, attributes
// and file pages for a day, missing names too.
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

// The session's user data is the MountedArchive.
const fuse_lowlevel_ops& MountOperations();
