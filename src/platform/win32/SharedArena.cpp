#include "platform/SharedArena.h"

// The process heap of Windows is one heap for every thread already.
void ShareOneAllocatorArena() {}

void ReleaseFreePages() {}
