#pragma once

namespace arbo {

// Sets the C library's allocator for the programs' pattern: whole trees of tens of kilobytes
// made and freed every generation, often on another thread than the one that made them. Left
// alone, glibc trims the heap after nearly every generation and takes the memory back as fresh
// pages. Call once at start-up, before any thread.
void tuneAllocator();

}  // namespace arbo
