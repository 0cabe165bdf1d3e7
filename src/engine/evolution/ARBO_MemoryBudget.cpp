#include "engine/evolution/ARBO_MemoryBudget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace {
// Kept small on purpose: an individual with its tree, and a node, are each larger in practice.
constexpr std::uint64_t kIndividualBytes = 128;
constexpr std::uint64_t kNodeBytes = 64;

std::uint64_t limitOf(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
}
}  // namespace

std::uint64_t ARBO_MemoryBudget::populationBytes(std::int64_t populationSize, const AttributeScope& fullScope) {
    if (populationSize <= 0) return 0;
    // A stump is a root with one end node per value of its attribute: at least the narrowest's.
    std::int32_t narrowest = std::numeric_limits<std::int32_t>::max();
    for (std::size_t a = 0; a + 1 < fullScope.size(); ++a) narrowest = std::min(narrowest, std::max(fullScope[a], 0));
    if (fullScope.size() < 2) narrowest = 0;
    const std::uint64_t perIndividual = kIndividualBytes + kNodeBytes * (1 + static_cast<std::uint64_t>(narrowest));
    // Adults and offspring live side by side between generations.
    const std::uint64_t individuals = 2 * static_cast<std::uint64_t>(populationSize);
    if (individuals > std::numeric_limits<std::uint64_t>::max() / perIndividual)
        return std::numeric_limits<std::uint64_t>::max();
    return individuals * perIndividual;
}

std::uint64_t ARBO_MemoryBudget::availableBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
    if (pages > 0 && pageSize > 0) bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return std::min({bytes, limitOf(RLIMIT_AS), limitOf(RLIMIT_DATA)});
}
