#include "engine/util/ARBO_Allocator.hpp"

#include <malloc.h>

namespace arbo {

void tuneAllocator() {
#if defined(__GLIBC__)
    // Up to 64 MB of freed memory stays with the process instead of going back to the system
    // after nearly every generation, and the heap grows 16 MB at a time. On car's and nursery's
    // default runs glibc was then as fast as jemalloc on 15 cores and faster on 2, with a third
    // less memory at the peak.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

}  // namespace arbo
