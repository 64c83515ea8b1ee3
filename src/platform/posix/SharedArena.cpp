#include "platform/SharedArena.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ShareOneAllocatorArena() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

void ReleaseFreePages() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}
