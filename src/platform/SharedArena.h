// One allocator arena for every thread of the process. glibc gives each
// thread that allocates an arena of its own, and an arena keeps the largest
// blocks its thread freed (up to 32 MB at its top) for that thread alone: a
// run whose workers build and drop coder arrays of megabytes in turn (the
// finders of a large item's chunks, 21 MB each at the 1 MB dictionary) would
// hold every worker's at once. With one arena the memory one thread frees
// serves the next allocation of any thread: `a` of a 50 MB file at 15
// threads peaked at 404 MB with an arena per thread and at 205 MB with one;
// the tree's small items coded as fast (2026-12-26).
#pragma once

// Called before the second thread starts; does nothing where the allocator
// has no such setting (outside glibc).
void ShareOneAllocatorArena();

// Gives back to the system the pages of the free blocks the allocator holds
// (glibc); nothing elsewhere. A walk over the free blocks: for after
// dropping megabytes, not per allocation.
void ReleaseFreePages();
