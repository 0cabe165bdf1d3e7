#pragma once
// Whether a population fits in memory, told before it is built: a run that cannot fit should be
// refused at once, not die minutes later with its output files already emptied.
#include <cstdint>

#include "engine/util/ARBO_Types.hpp"

class ARBO_MemoryBudget {
public:
    // A lower bound of the bytes the individuals of a population of `populationSize` hold at
    // once: adults and offspring, each at least a stump over the narrowest attribute of the
    // scope (class last). Far below the true need, so a refused size is surely too large.
    static std::uint64_t populationBytes(std::int64_t populationSize, const AttributeScope& fullScope);
    // Bytes this process may use: the physical memory, or a smaller address-space or data limit.
    static std::uint64_t availableBytes();
};
