#include "engine/util/ARBO_Allocator.hpp"

#include <cstdlib>  // says which C library this is
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace arbo {

void tuneAllocator() {
#if defined(__GLIBC__)
    // Up to 8 MB of freed memory stays with the process instead of going back to the system
    // after nearly every generation.
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace arbo
