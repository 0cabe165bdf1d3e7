// Parent and adult selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "engine/evolution/ARBO_AdultSelection.hpp"
#include "engine/evolution/ARBO_ParentSelection.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

Individuals withFitness(const std::vector<float>& values) {
    Individuals out;
    for (float f : values) {
        auto c = std::make_unique<ARBO_TreeCreature>(AttributeScope{2, 2});
        c->tree = std::make_unique<ARBO_DecisionTree>(0, 2, 2);
        c->fitness = f;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<float> fitnessOf(const Individuals& v) {
    std::vector<float> out;
    for (const auto& c : v) out.push_back(c->fitness);
    return out;
}

int indexOf(const Individuals& adults, const ARBO_TreeCreature* c) {
    for (std::size_t i = 0; i < adults.size(); ++i)
        if (adults[i].get() == c) return static_cast<int>(i);
    return -1;
}

TEST(ParentSelection, CoarseRoulettePicksOnlyAdultsStraddlingWholeNumbers) {
    // Sum 1.8, S = 1: target 0 picks the first adult, target 1 the second; the third never.
    Individuals adults = withFitness({0.6f, 0.6f, 0.6f});
    std::set<int> firsts;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        testStream = arbo::rng::Generator(seed);
        auto [a, b] = ARBO_ParentSelection::fitness_proportionate(adults, testStream);
        EXPECT_NE(a, b);
        EXPECT_NE(indexOf(adults, a), 2);
        EXPECT_NE(indexOf(adults, b), 2);
        firsts.insert(indexOf(adults, a));
    }
    EXPECT_EQ(firsts, (std::set<int>{0, 1}));
}

// Cases where no adult other than the first can be picked: the call returns, with a random other
// adult as second parent (one adult: the same one twice).
TEST(ParentSelection, DegenerateRoulettesAndSigmaScalingStillReturn) {
    struct Case {
        std::initializer_list<float> fitness;
        const char* why;
    };
    const Case cases[] = {
        {{0.25f, 0.75f}, "every target 0..1 picks the first; a target equal to the sum picks nobody"},
        {{0.2f, 0.3f, 0.1f}, "fitness sum below 1"},
    };
    for (const Case& c : cases) {
        Individuals adults = withFitness(c.fitness);
        std::set<int> seconds;
        for (unsigned seed = 1; seed <= 60; ++seed) {
            testStream = arbo::rng::Generator(seed);
            auto [a, b] = ARBO_ParentSelection::fitness_proportionate(adults, testStream);
            EXPECT_EQ(indexOf(adults, a), 0) << c.why;
            EXPECT_NE(a, b) << c.why;
            seconds.insert(indexOf(adults, b));
        }
        EXPECT_EQ(seconds.size(), adults.size() - 1) << c.why;
    }
    Individuals one = withFitness({0.9f});
    auto [a, b] = ARBO_ParentSelection::fitness_proportionate(one, testStream);
    EXPECT_EQ(a, one[0].get());
    EXPECT_EQ(b, one[0].get());
    auto [s1, s2] = ARBO_ParentSelection::sigma_scaling(one, 0.0f, 1.0f, testStream);
    EXPECT_EQ(s1, one[0].get());
    EXPECT_EQ(s2, one[0].get());
    // Only one positive weight: fitness far below the average gives weight 0.
    Individuals lopsided = withFitness({0.9f, 0.1f, 0.1f});
    for (unsigned seed = 1; seed <= 20; ++seed) {
        testStream = arbo::rng::Generator(seed);
        auto [p, q] = ARBO_ParentSelection::sigma_scaling(lopsided, 0.5f, 0.1f, testStream);
        EXPECT_EQ(p, lopsided[0].get());
        EXPECT_NE(q, p);
    }
    // No positive weight at all: both parents are random, and different.
    auto [x, y] = ARBO_ParentSelection::sigma_scaling(lopsided, 5.0f, 0.1f, testStream);
    EXPECT_NE(x, y);
}

TEST(ParentSelection, SigmaScalingWithStartValuesWeighsByOnePlusHalfFitness) {
    // Weights 1.0 and 1.5 of total 2.5: the first adult is first parent 40 % of the time.
    Individuals adults = withFitness({0.0f, 1.0f});
    int firstIsZero = 0;
    testStream = arbo::rng::Generator(3);
    for (int i = 0; i < 5000; ++i) {
        auto [a, b] = ARBO_ParentSelection::sigma_scaling(adults, 0.0f, 1.0f, testStream);
        EXPECT_NE(a, b);
        firstIsZero += a == adults[0].get();
    }
    EXPECT_NEAR(firstIsZero / 5000.0, 0.4, 0.03);
}

// The generation's table against the plain pass: the same parents and the same draws taken,
// pair after pair, for spread, tied, lopsided (one or no positive weight) and flat adults.
TEST(ParentSelection, SigmaScalingTableTakesThePlainPicksAndDraws) {
    struct Case {
        std::vector<float> fitness;
        float average, sd;
    };
    const std::vector<Case> cases{{{0.1f, 0.9f, 0.5f, 0.3f, 0.7f}, 0.5f, 0.25f},
                                  {{0.4f, 0.4f, 0.4f, 0.9f, 0.4f, 0.4f}, 0.48f, 0.2f},
                                  {{0.9f, 0.1f, 0.1f}, 0.5f, 0.1f},
                                  {{0.9f, 0.1f, 0.1f}, 5.0f, 0.1f},
                                  {{0.3f, 0.3f, 0.3f}, 0.3f, 0.0f},
                                  {{0.0f, 1.0f}, 0.0f, 1.0f}};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Individuals adults = withFitness(cases[k].fitness);
        const ARBO_SigmaScaling table(adults, cases[k].average, cases[k].sd);
        arbo::rng::Generator plain(static_cast<unsigned>(40 + k)), fast(static_cast<unsigned>(40 + k));
        for (int pair = 0; pair < 300; ++pair) {
            const auto expected = ARBO_ParentSelection::sigma_scaling(adults, cases[k].average, cases[k].sd, plain);
            ASSERT_EQ(table.parents(fast), expected) << "case " << k << " pair " << pair;
            ASSERT_EQ(fast.draw(), plain.draw()) << "case " << k << " pair " << pair;
        }
    }
}

TEST(ParentSelection, TournamentDrawsThenMaybePicksAtRandom) {
    Individuals adults = withFitness({0.1f, 0.9f, 0.5f, 0.3f});
    // Size above the adult count: every adult is seen, so the fittest wins (epsilon 0).
    for (unsigned seed = 1; seed <= 30; ++seed) {
        testStream = arbo::rng::Generator(seed);
        EXPECT_EQ(ARBO_ParentSelection::single_tournament(adults, 10, 0.0, testStream), adults[1].get());
    }
    // Size 1 returns the single drawn adult: draws are i, then r.
    std::srand(8);
    const int i = std::rand() % 4;
    testStream = arbo::rng::Generator(8);
    EXPECT_EQ(ARBO_ParentSelection::single_tournament(adults, 1, 0.0, testStream), adults[static_cast<std::size_t>(i)].get());
    // Epsilon 1: the pick is the index drawn after the tournament's draws and r.
    std::srand(8);
    (void)(std::rand() % 4);
    (void)std::rand();
    const int j = std::rand() % 4;
    testStream = arbo::rng::Generator(8);
    EXPECT_EQ(ARBO_ParentSelection::single_tournament(adults, 1, 1.0, testStream), adults[static_cast<std::size_t>(j)].get());
    // Size 0 has no winner: a fresh random adult after the draw of r, whatever r is.
    std::srand(8);
    (void)std::rand();
    const int k = std::rand() % 4;
    testStream = arbo::rng::Generator(8);
    EXPECT_EQ(ARBO_ParentSelection::single_tournament(adults, 0, 0.0, testStream), adults[static_cast<std::size_t>(k)].get());
}

TEST(AdultSelection, MixingKeepsTheFittestOfBothInOrder) {
    Individuals offspring = withFitness({0.2f, 0.9f, 0.5f, 0.1f});
    Individuals adults = withFitness({0.8f, 0.3f, 0.7f, 0.6f});
    Individuals kept = ARBO_AdultSelection::generational_mixing(std::move(offspring), std::move(adults));
    EXPECT_EQ(fitnessOf(kept), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f}));
}

TEST(AdultSelection, EqualFitnessKeepsOffspringBeforeOldAdults) {
    Individuals offspring = withFitness({0.5f, 0.5f});
    Individuals adults = withFitness({0.5f, 0.5f});
    const ARBO_TreeCreature* o0 = offspring[0].get();
    const ARBO_TreeCreature* o1 = offspring[1].get();
    Individuals kept = ARBO_AdultSelection::generational_mixing(std::move(offspring), std::move(adults));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].get(), o0);
    EXPECT_EQ(kept[1].get(), o1);
}

TEST(AdultSelection, ReplacementAndOverproduction) {
    Individuals offspring = withFitness({0.2f, 0.9f, 0.5f});
    Individuals kept = ARBO_AdultSelection::full_generational_replacement(std::move(offspring), withFitness({1.0f}));
    EXPECT_EQ(fitnessOf(kept), (std::vector<float>{0.2f, 0.9f, 0.5f}));  // breeding order, unsorted
    Individuals best = ARBO_AdultSelection::overproduction(withFitness({0.2f, 0.9f, 0.5f, 0.4f}), withFitness({1.0f}), 2);
    EXPECT_EQ(fitnessOf(best), (std::vector<float>{0.9f, 0.5f}));
}

TEST(AdultSelection, SpiceKeepCountIsComputedInSinglePrecision) {
    DataRows rows = {{0, 1}, {1, 0}, {0, 0}};
    ARBO_RowBitsets bits(rows);
    const AttributeScope scope{2, 2};
    // Spice 0.25 of 4: the three fittest, then one new scored individual, even if fitter.
    Individuals four = ARBO_AdultSelection::generational_mixing_add_spice(
        withFitness({0.2f, 0.9f, 0.5f, 0.1f}), withFitness({0.8f, 0.3f}), 0.25f, scope, bits, 1000, testStream);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ((std::vector<float>{four[0]->fitness, four[1]->fitness, four[2]->fitness}),
              (std::vector<float>{0.9f, 0.8f, 0.5f}));
    EXPECT_GE(four[3]->fitness, 0.0001f);
    EXPECT_EQ(four[3]->tree->size, 3);
    // Spice 0.1 of 100 keeps 90 (a double expression would keep 89).
    Individuals hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(std::move(withFitness({2.0f})[0]));
    Individuals mixed = ARBO_AdultSelection::generational_mixing_add_spice(std::move(hundred), Individuals(), 0.1f,
                                                                           scope, bits, 1000, testStream);
    ASSERT_EQ(mixed.size(), 100u);
    EXPECT_EQ(mixed[89]->fitness, 2.0f);
    EXPECT_LT(mixed[90]->fitness, 2.0f);
}

}  // namespace
