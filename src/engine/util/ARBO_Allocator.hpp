#pragma once

namespace arbo {

// Sets the C library's allocator for the programs' pattern: trees and plans of kilobytes made
// and freed by the thousand every generation. Left alone, glibc gives the top of its heap back
// to the system after nearly every generation and takes it again as fresh pages. Call once at
// start-up, before any thread.
void tuneAllocator();

}  // namespace arbo
