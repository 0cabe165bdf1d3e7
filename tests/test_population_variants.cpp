// Validation-set populations (ES, ES1, ES2, ES3) and the ID3-seeded population.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/evolution/ARBO_PopulationES.hpp"
#include "engine/evolution/ARBO_PopulationES1.hpp"
#include "engine/evolution/ARBO_PopulationES2.hpp"
#include "engine/evolution/ARBO_PopulationES3.hpp"
#include "engine/evolution/ARBO_PopulationFactory.hpp"
#include "engine/evolution/ARBO_Population_ID3PopInit.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

const AttributeScope kScope = {3, 2, 4, 2};

// n rows over kScope; the class follows attribute 2 with every fifth row flipped, so trees
// differ in fitness and a validation part has something to miss.
DataRows makeRows(std::size_t n) {
    DataRows rows;
    for (std::size_t i = 0; i < n; ++i) {
        const auto a0 = static_cast<std::uint32_t>(i % 3), a1 = static_cast<std::uint32_t>(i / 3 % 2),
                   a2 = static_cast<std::uint32_t>(i / 7 % 4);
        std::uint32_t cls = a2 >= 2 ? 1u : 0u;
        if (i % 5 == 0) cls ^= 1u;
        rows.push_back({a0, a1, a2, cls});
    }
    return rows;
}

// The settings the tests vary; the rest are fixed.
ARBO_PopulationSettings settings(std::int32_t size = 12, std::int32_t adultSelection = 2, bool rejectWorse = false) {
    ARBO_PopulationSettings run;
    run.populationSize = size;
    run.adultSelection = adultSelection;
    run.rejectWorseGeneration = rejectWorse;
    run.tournamentSize = 4;
    return run;
}

template <class Kind>
std::unique_ptr<Kind> makePopulation(const DataRows& rows, std::int32_t size = 12, std::int32_t adultSelection = 2,
                                     bool rejectWorse = false) {
    return std::make_unique<Kind>(kScope, rows, settings(size, adultSelection, rejectWorse), testStream);
}

// The same settings through the factory.
std::unique_ptr<ARBO_Population> makeKind(ARBO_PopulationKind kind, const DataRows& rows, std::int32_t size = 12) {
    ARBO_PopulationSettings run = settings(size);
    run.kind = kind;
    return ARBO_makePopulation(kScope, rows, run, testStream);
}

std::vector<std::string> treeTexts(const Individuals& individuals) {
    std::vector<std::string> texts;
    for (const auto& i : individuals) texts.push_back(i->tree->to_string());
    return texts;
}

std::ptrdiff_t indexOf(const Individuals& individuals, const ARBO_TreeCreature* individual) {
    for (std::size_t i = 0; i < individuals.size(); ++i)
        if (individuals[i].get() == individual) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// A reference no measurement can reach: every following generation counts as worse.
constexpr double kUnreachable = 2.0;

// ---- construction and split, for every kind the factory builds ----

struct KindCase {
    ARBO_PopulationKind kind;
    const char* name;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
class ValidationKinds : public ::testing::TestWithParam<KindCase> {};

// Catches: a wrong split point, splitting the caller's rows in place, a base left pointing at the
// full rows, the rejection flag not forced, best individuals re-chosen on the training part.
TEST_P(ValidationKinds, SplitsThreeQuartersAndRescoresTheInitialIndividuals) {
    const DataRows rows = makeRows(100);
    const DataRows untouched = rows;
    testStream = arbo::rng::Generator(11);
    auto built = makeKind(GetParam().kind, rows);
    auto* p = dynamic_cast<ARBO_ValidationSetPopulation*>(built.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rows, untouched);
    EXPECT_EQ(p->trainingPart, DataRows(rows.begin(), rows.begin() + 75));
    EXPECT_EQ(p->validationRows, DataRows(rows.begin() + 75, rows.end()));
    EXPECT_EQ(p->trainingRows, &p->trainingPart);
    EXPECT_EQ(&p->trainingBitsets().rows(), &p->trainingPart);
    EXPECT_TRUE(p->settings().rejectWorseGeneration);

    // The same draws on a plain population tell which individual was best on all rows.
    testStream = arbo::rng::Generator(11);
    auto plain = makePopulation<ARBO_Population>(rows);
    ASSERT_EQ(p->offspring.size(), plain->offspring.size());
    EXPECT_EQ(indexOf(p->offspring, p->bestAdult), indexOf(plain->offspring, plain->bestAdult));
    EXPECT_EQ(p->bestOfGeneration, p->bestAdult);
    for (std::size_t i = 0; i < p->offspring.size(); ++i) {
        ARBO_TreeCreature rescored(*plain->offspring[i]);
        rescored.assignFitness(p->trainingPart, 1000);
        EXPECT_EQ(p->offspring[i]->fitness, rescored.fitness) << i;
    }
}

// Catches: a first measurement compared with anything but 0, a snapshot that shares individuals
// with the adults, a saved best that is not the copy of the best adult.
TEST_P(ValidationKinds, TheFirstCycleAlwaysTakesASnapshot) {
    const DataRows rows = makeRows(100);
    testStream = arbo::rng::Generator(12);
    auto built = makeKind(GetParam().kind, rows);
    auto* p = dynamic_cast<ARBO_ValidationSetPopulation*>(built.get());
    ASSERT_NE(p, nullptr);
    p->do_evolution_cycle();

    std::int32_t hits = 0;
    for (const Instance& row : p->validationRows)
        hits += p->bestAdult->tree->decide(row) == static_cast<std::int32_t>(row.back());
    const double expected = static_cast<double>(static_cast<float>(hits) / 25.0f);
    EXPECT_EQ(p->calculateValidationSetAccuracy(), expected);
    EXPECT_EQ(p->lastValidationAccuracy, expected);
    EXPECT_EQ(p->validationAccuracy, expected);
    EXPECT_EQ(p->previousValidationAccuracy, 0.0);

    ASSERT_EQ(p->savedAdults.size(), p->adults.size());
    EXPECT_EQ(treeTexts(p->savedAdults), treeTexts(p->adults));
    for (std::size_t i = 0; i < p->adults.size(); ++i) EXPECT_NE(p->savedAdults[i].get(), p->adults[i].get());
    EXPECT_EQ(indexOf(p->savedAdults, p->savedBestAdult), indexOf(p->adults, p->bestAdult));
    EXPECT_FALSE(p->doPostCycle_rollBackCheck());  // nothing got worse
    EXPECT_EQ(p->adjustmentCount, 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ValidationKinds,
                         ::testing::Values(KindCase{ARBO_PopulationKind::es, "es"},
                                           KindCase{ARBO_PopulationKind::es1, "es1"},
                                           KindCase{ARBO_PopulationKind::es2, "es2"},
                                           KindCase{ARBO_PopulationKind::es3, "es3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches: the factory building the wrong class for a kind.
TEST(PopulationFactory, BuildsTheClassOfEachKind) {
    const DataRows rows = makeRows(40);
    auto make = [&](ARBO_PopulationKind kind) { return makeKind(kind, rows, 4); };
    EXPECT_NE(dynamic_cast<ARBO_PopulationES*>(make(ARBO_PopulationKind::es).get()), nullptr);
    EXPECT_NE(dynamic_cast<ARBO_PopulationES1*>(make(ARBO_PopulationKind::es1).get()), nullptr);
    EXPECT_NE(dynamic_cast<ARBO_PopulationES2*>(make(ARBO_PopulationKind::es2).get()), nullptr);
    EXPECT_NE(dynamic_cast<ARBO_PopulationES3*>(make(ARBO_PopulationKind::es3).get()), nullptr);
    EXPECT_NE(dynamic_cast<ARBO_Population_ID3PopInit*>(make(ARBO_PopulationKind::id3).get()), nullptr);
    EXPECT_EQ(dynamic_cast<ARBO_ValidationSetPopulation*>(make(ARBO_PopulationKind::plain).get()), nullptr);
}

// ---- reactions to worse generations ----

// Catches: a worse measurement lowering the reference, a snapshot taken after a worse generation,
// a roll-back that shares individuals with the snapshot or touches the offspring.
TEST(PopulationES1, AWorseGenerationKeepsTheReferenceAndCanBeRolledBack) {
    const DataRows rows = makeRows(100);
    testStream = arbo::rng::Generator(13);
    auto p = makePopulation<ARBO_PopulationES1>(rows);
    p->do_evolution_cycle();
    const std::vector<std::string> saved = treeTexts(p->savedAdults);
    const ARBO_TreeCreature* savedFirst = p->savedAdults.front().get();

    p->validationAccuracy = kUnreachable;
    p->do_evolution_cycle();
    EXPECT_EQ(p->previousValidationAccuracy, kUnreachable);
    EXPECT_EQ(p->validationAccuracy, kUnreachable);
    EXPECT_LT(p->lastValidationAccuracy, kUnreachable);
    EXPECT_TRUE(p->rollBackPending);
    EXPECT_EQ(p->savedAdults.front().get(), savedFirst);

    std::vector<const ARBO_TreeCreature*> offspringBefore;
    for (const auto& o : p->offspring) offspringBefore.push_back(o.get());
    ASSERT_TRUE(p->doPostCycle_rollBackCheck());
    EXPECT_EQ(treeTexts(p->adults), saved);
    EXPECT_EQ(indexOf(p->adults, p->bestAdult), indexOf(p->savedAdults, p->savedBestAdult));
    EXPECT_NE(p->bestAdult, p->savedBestAdult);
    EXPECT_TRUE(p->rollBackPending);  // the flag stays: the next cycle's rejection test decides
    ASSERT_EQ(p->offspring.size(), offspringBefore.size());
    for (std::size_t i = 0; i < offspringBefore.size(); ++i) EXPECT_EQ(p->offspring[i].get(), offspringBefore[i]);
}

// Catches: a roll-back one failure early or late, a roll-back not counted, offspring bred from the
// replaced adults getting through the next rejection test.
TEST(PopulationES2, RollsBackOnTheFifteenthFailureAndRejectsTheOffspringAfter) {
    const DataRows rows = makeRows(100);
    testStream = arbo::rng::Generator(14);
    // Full replacement: offspring that got through would replace every adult.
    auto p = makePopulation<ARBO_PopulationES2>(rows, 12, 0);
    p->do_evolution_cycle();
    const std::vector<std::string> saved = treeTexts(p->savedAdults);
    p->validationAccuracy = kUnreachable;
    for (int failure = 1; failure < 15; ++failure) {
        p->do_evolution_cycle();
        EXPECT_EQ(p->failedGenerations, failure);
        EXPECT_EQ(p->adjustmentCount, 0);
    }
    p->do_evolution_cycle();
    EXPECT_EQ(p->failedGenerations, 0);
    EXPECT_EQ(p->adjustmentCount, 1);
    EXPECT_EQ(treeTexts(p->adults), saved);
    EXPECT_EQ(p->bestOfGeneration->fitness, -1.0f);

    std::vector<const ARBO_TreeCreature*> restored;
    for (const auto& a : p->adults) restored.push_back(a.get());
    const ARBO_TreeCreature* restoredBest = p->bestAdult;
    p->do_evolution_cycle();
    ASSERT_EQ(p->adults.size(), restored.size());
    for (std::size_t i = 0; i < restored.size(); ++i) EXPECT_EQ(p->adults[i].get(), restored[i]);
    EXPECT_EQ(p->bestAdult, restoredBest);
    EXPECT_EQ(p->failedGenerations, 1);
    EXPECT_TRUE(p->doPostCycle_rollBackCheck());  // a failure counted since the last improvement
}

struct LimitCase {
    std::int32_t limit;
    double averageSize;
    std::int32_t bestSize;
    std::int32_t expected;
    const char* fault;
};

// Catches: the smaller of the two sizes taken, rounding instead of truncation, a limit raised, a
// negative limit replaced.
TEST(PopulationES3, TighteningTakesTheLargerSizeAndNeverRaisesTheLimit) {
    const LimitCase cases[] = {
        {0, 23.7, 19, 23, "no limit: the truncated average wins"},
        {0, 5.0, 19, 19, "no limit: the best tree's size wins"},
        {23, 30.0, 19, 23, "a larger average must not raise the limit"},
        {23, 10.2, 12, 12, "a smaller pair lowers it"},
        {-1, 3.0, 5, -1, "a negative limit stays"},
    };
    const DataRows rows = makeRows(40);
    for (const LimitCase& c : cases) {
        auto p = makePopulation<ARBO_PopulationES3>(rows);
        ARBO_PopulationSettings limited = p->settings();
        limited.maxTreeSize = c.limit;
        p->setSettings(limited);
        p->avgTreeSize = c.averageSize;
        // A stump on a test of bestSize - 1 values.
        p->bestAdult->tree = std::make_unique<ARBO_DecisionTree>(0, c.bestSize - 1, 2);
        ASSERT_EQ(p->bestAdult->tree->size, c.bestSize);
        p->tightenTreeSizeLimit();
        EXPECT_EQ(p->settings().maxTreeSize, c.expected) << c.fault;
        EXPECT_EQ(p->adjustmentCount, 1) << c.fault;
    }
}

// Catches: tightening before the thirtieth failure in a row, or an uncounted adjustment.
TEST(PopulationES3, TightensAfterThirtyWorseGenerations) {
    const DataRows rows = makeRows(100);
    testStream = arbo::rng::Generator(15);
    auto p = makePopulation<ARBO_PopulationES3>(rows);
    p->do_evolution_cycle();
    p->validationAccuracy = kUnreachable;
    for (int failure = 1; failure < 30; ++failure) p->do_evolution_cycle();
    EXPECT_EQ(p->failedGenerations, 29);
    EXPECT_EQ(p->settings().maxTreeSize, 0);
    EXPECT_TRUE(p->rollBackPending);
    p->do_evolution_cycle();
    EXPECT_EQ(p->adjustmentCount, 1);
    EXPECT_EQ(p->failedGenerations, 0);
    EXPECT_EQ(p->settings().maxTreeSize, std::max(static_cast<std::int32_t>(p->avgTreeSize), p->bestAdult->tree->size));
}

// Catches: a roll-back to an empty snapshot (no adults left), or a snapshot taken when nothing
// could be measured.
TEST(ValidationSetPopulation, WithoutASnapshotNothingIsRolledBack) {
    const DataRows none;
    auto es = makePopulation<ARBO_PopulationES>(none);
    es->rollBackPending = true;
    EXPECT_FALSE(es->doPostCycle_rollBackCheck());  // before any cycle
    EXPECT_TRUE(es->adults.empty());

    es->do_evolution_cycle();  // no validation rows: not a number, counted as worse
    EXPECT_TRUE(std::isnan(es->lastValidationAccuracy));
    EXPECT_TRUE(es->rollBackPending);
    EXPECT_TRUE(es->savedAdults.empty());
    const ARBO_TreeCreature* firstAdult = es->adults.front().get();
    EXPECT_FALSE(es->doPostCycle_rollBackCheck());
    EXPECT_EQ(es->adults.front().get(), firstAdult);

    // ES2's roll-back in the cycle has no adults to restore, but still counts itself and fails
    // the offspring just bred, so that the next cycle rejects them and keeps the adults.
    testStream = arbo::rng::Generator(16);
    auto es2 = makePopulation<ARBO_PopulationES2>(none, 12, 0);
    for (int g = 0; g < 14; ++g) es2->do_evolution_cycle();
    EXPECT_EQ(es2->failedGenerations, 14);
    es2->do_evolution_cycle();
    EXPECT_EQ(es2->adjustmentCount, 1);
    EXPECT_EQ(es2->failedGenerations, 0);
    EXPECT_TRUE(es2->savedAdults.empty());
    ASSERT_NE(es2->bestOfGeneration, es2->bestAdult);
    EXPECT_EQ(es2->bestOfGeneration->fitness, -1.0f);
    std::vector<const ARBO_TreeCreature*> kept;
    for (const auto& a : es2->adults) kept.push_back(a.get());
    es2->do_evolution_cycle();
    ASSERT_EQ(es2->adults.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(es2->adults[i].get(), kept[i]);
}

// Catches: wrong bounds or rounding of the slice, fractions outside [0, 1] accepted.
TEST(ValidationSetPopulation, DataSubsetsSliceByFraction) {
    const DataRows rows = makeRows(10);
    struct {
        double from, to;
        std::size_t first, last;
    } const cases[] = {
        {0.0, 0.75, 0, 7}, {0.75, 1.0, 7, 10}, {0.25, 0.5, 2, 5}, {0.0, 0.0, 0, 0},
        {-0.1, 0.5, 0, 0}, {1.0, 1.0, 0, 0},   {0.2, 1.1, 0, 0},  {std::nan(""), 0.5, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ARBO_ValidationSetPopulation::getNewDataSubset(rows, c.from, c.to),
                  DataRows(rows.begin() + static_cast<std::ptrdiff_t>(c.first),
                           rows.begin() + static_cast<std::ptrdiff_t>(c.last)))
            << c.from << " " << c.to;
}

// ---- ID3-seeded population ----

// Catches: sampling without replacement, a sample size rounded down, draws other than one index
// below N per row.
TEST(PopulationID3, SamplesAQuarterWithReplacement) {
    const DataRows rows = makeRows(40);
    testStream = arbo::rng::Generator(21);
    const DataRows sample = ARBO_Population_ID3PopInit::getNewRandomSubset(rows, 0.25f, testStream);
    const int next = testStream.draw();
    std::srand(21);
    ASSERT_EQ(sample.size(), 10u);
    for (const Instance& row : sample) EXPECT_EQ(row, rows[static_cast<std::size_t>(std::rand() % 40)]);
    EXPECT_EQ(std::rand(), next);
    EXPECT_EQ(ARBO_Population_ID3PopInit::getNewRandomSubset(rows, 0.26f, testStream).size(), 11u);
    EXPECT_TRUE(ARBO_Population_ID3PopInit::getNewRandomSubset(DataRows{}, 0.25f, testStream).empty());
}

// Catches: the base constructor's draws left out of the order, base individuals kept or still
// named as best, end nodes keeping the classes of their samples.
TEST(PopulationID3, SeedsWithID3TreesScoredOnAllTrainingRows) {
    const DataRows rows = makeRows(40);
    testStream = arbo::rng::Generator(22);
    auto p = makePopulation<ARBO_Population_ID3PopInit>(rows, 8);

    testStream = arbo::rng::Generator(22);
    auto plain = makePopulation<ARBO_Population>(rows, 8);  // the base constructor's draws
    ASSERT_EQ(p->offspring.size(), 8u);
    EXPECT_TRUE(p->adults.empty());
    bool someClassChanged = false;
    float best = 0.0f;
    std::ptrdiff_t bestIndex = -1;
    for (std::size_t i = 0; i < 8; ++i) {
        const DataRows sample = ARBO_Population_ID3PopInit::getNewRandomSubset(rows, 0.25f, testStream);
        ASSERT_EQ(sample.size(), 10u);
        ARBO_ID3Classifier id3(sample, kScope);
        id3.makeTree();
        ARBO_TreeCreature expected(kScope);
        expected.tree = std::make_unique<ARBO_DecisionTree>(*id3.tree);
        expected.assignFitness(rows, 1000);
        EXPECT_EQ(p->offspring[i]->tree->to_string(), expected.tree->to_string()) << i;
        EXPECT_EQ(p->offspring[i]->fitness, expected.fitness) << i;
        someClassChanged |= id3.tree->to_string() != expected.tree->to_string();
        if (expected.fitness > best) {
            best = expected.fitness;
            bestIndex = static_cast<std::ptrdiff_t>(i);
        }
    }
    EXPECT_TRUE(someClassChanged) << "the fixture should relabel at least one sample's end node";
    EXPECT_EQ(indexOf(p->offspring, p->bestOfGeneration), bestIndex);
    EXPECT_EQ(p->bestAdult, p->bestOfGeneration);
    for (const auto& stump : plain->offspring) EXPECT_EQ(indexOf(p->offspring, stump.get()), -1);
    EXPECT_FLOAT_EQ(p->subsetRatio, 0.25f);
}

// Catches: bounds of random_integer swapped or exclusive.
TEST(PopulationID3, RandomIntegerStaysInItsBounds) {
    testStream = arbo::rng::Generator(23);
    EXPECT_EQ(ARBO_Population_ID3PopInit::random_integer(5, 5, testStream), 5);
    EXPECT_EQ(ARBO_Population_ID3PopInit::random_integer(5, 2, testStream), 5);
    for (int i = 0; i < 200; ++i) {
        const int v = ARBO_Population_ID3PopInit::random_integer(-2, 3, testStream);
        EXPECT_GE(v, -2);
        EXPECT_LE(v, 3);
    }
}

}  // namespace
