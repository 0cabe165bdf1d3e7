// How many threads a default run takes: the usable cores that other processes leave idle.
#include <gtest/gtest.h>

#include <string>

#include "engine/util/ARBO_Cores.hpp"

namespace {

struct IdleCase {
    const char* name;
    unsigned cores;
    double othersBusy;  // core-seconds other processes took
    double seconds;
    unsigned expected;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class IdleCores : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleCores, CountsTheCoresOthersLeave) {
    const IdleCase& c = GetParam();
    EXPECT_EQ(arbo::idleCoresOf(c.cores, c.othersBusy, c.seconds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleCores,
    ::testing::Values(
        // Nobody else: every core.
        IdleCase{"AllIdle", 2, 0.0, 0.5, 2},
        // One busy process on two cores (0.5 core-seconds in half a second): one thread.
        IdleCase{"OneBusyOfTwo", 2, 0.5, 0.5, 1},
        // The same over the first 30 ms, counted two steps of 10 ms low: still one.
        IdleCase{"OneBusyOfTwoCountedLowOverTheFirstStretch", 2, 0.010, 0.030, 1},
        // A little noise (a fifth of a core) leaves the core to us.
        IdleCase{"NoiseIsIdle", 2, 0.1, 0.5, 2},
        // Two thirds of a core taken: that core is busy.
        IdleCase{"MostlyTakenIsBusy", 4, 0.35, 0.5, 3},
        // Everything taken, or more than everything (rounding of the counters): still one.
        IdleCase{"AllBusy", 2, 1.0, 0.5, 1},
        IdleCase{"OverCounted", 2, 3.0, 0.5, 1},
        // Below zero (this process counted more than the cores did): every core.
        IdleCase{"NegativeIsNothing", 3, -0.2, 0.5, 3},
        // No stretch measured: every core; no cores: one.
        IdleCase{"NoTime", 4, 1.0, 0.0, 4},
        IdleCase{"NoCores", 0, 0.0, 0.5, 1}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// The first stretch: 10 ms a core, from 30 ms to 100 ms.
TEST(IdleCores, FirstStretchGrowsWithTheCores) {
    EXPECT_EQ(arbo::firstStretchMilliseconds(1), 30u);
    EXPECT_EQ(arbo::firstStretchMilliseconds(2), 30u);
    EXPECT_EQ(arbo::firstStretchMilliseconds(5), 50u);
    EXPECT_EQ(arbo::firstStretchMilliseconds(15), 100u);
}

// Whatever the load, between one and the usable cores.
TEST(IdleCoresNow, StaysWithinTheUsableCores) {
    for (int i = 0; i < 3; ++i) {
        const unsigned idle = arbo::idleCores();
        EXPECT_GE(idle, 1u);
        EXPECT_LE(idle, arbo::usableCores());
    }
}

}  // namespace
