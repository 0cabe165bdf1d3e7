// Packed trees of the individuals a generation drops, and a failed generation that gives them
// back: trees rebuilt field for field, and a run that goes on as if nothing had failed.
// This program replaces operator new and delete by malloc and free, which GCC takes for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "uci_data.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_CompactIndividuals.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/util/ARBO_Random.hpp"

// Allocation failure on demand: the allocation after `failIn` more throws bad_alloc, once.
namespace {
std::atomic<long> failIn{-1};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (failIn.load(std::memory_order_relaxed) >= 0 && failIn.fetch_sub(1) == 0) throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

arbo::rng::Generator testStream;

// Everything a tree holds, node by node in pre-order, written out independently of the packing:
// shape, values, flags, depths, branch indices, parents (as positions), traffic, tallies and
// where they live, scoring memos, the stamp and the counters.
// A stamp equal to `ownStamp` (the population's rows) is written as "own", so that two
// populations compare.
std::string describe(const ARBO_DecisionTree& tree, std::uint64_t ownStamp = 0) {
    std::ostringstream out;
    out << "classes " << tree.classCount << " size " << tree.size << " tests " << tree.testNodeCount << " ends "
        << tree.endNodeCount << " stamp "
        << (ownStamp != 0 && tree.scoringStamp() == ownStamp ? std::string("own") : std::to_string(tree.scoringStamp()))
        << " whole " << tree.listsEveryNode() << " listed "
        << tree.nodeList.size() << "\n"
        << tree.to_string() << "\n";
    const auto position = [&tree](const ARBO_TreeNode* node) {
        const auto at = std::find(tree.nodeList.begin(), tree.nodeList.end(), node);
        return at == tree.nodeList.end() ? -1 : static_cast<long>(at - tree.nodeList.begin());
    };
    for (const ARBO_TreeNode* node : tree.nodeList) {
        out << node->value << (node->isEndNode ? " end" : " test") << (node->isRoot ? " root" : "") << " d"
            << node->depth << " b" << node->branchIndex << " p" << position(node->parent) << " c"
            << node->children.size() << " t" << node->traffic << " m" << node->scoredCorrect() << " heap"
            << node->endNodeAccuracies.onHeap() << " [";
        for (std::int32_t tally : node->endNodeAccuracies) out << tally << ",";
        out << "]";
        for (std::size_t i = 0; i < node->children.size(); ++i)
            if (node->children[i]->parent != node) out << " child" << i << "-elsewhere";
        out << "\n";
    }
    if (tree.root && tree.root->parent != nullptr) out << "root has a parent\n";
    return out.str();
}

std::string describe(const ARBO_TreeCreature& c, std::uint64_t ownStamp = 0) {
    std::ostringstream out;
    out << std::hexfloat << "fitness " << c.fitness << std::defaultfloat << " accuracy " << c.accuracy << " classes " << c.classCount << " scope";
    for (std::int32_t v : c.attributeScope) out << " " << v;
    out << "\n" << (c.tree ? describe(*c.tree, ownStamp) : std::string("no tree\n"));
    return out.str();
}

// The population as a run sees it: every individual in order, and which are the best ones.
std::string describe(const ARBO_Population& p) {
    std::ostringstream out;
    const auto index = [&p](const ARBO_TreeCreature* c) {
        for (std::size_t i = 0; i < p.adults.size(); ++i)
            if (p.adults[i].get() == c) return "adult " + std::to_string(i);
        for (std::size_t i = 0; i < p.offspring.size(); ++i)
            if (p.offspring[i].get() == c) return "child " + std::to_string(i);
        return std::string(c == nullptr ? "none" : "elsewhere");
    };
    out << "generation " << p.generation << " best adult " << index(p.bestAdult) << " best of generation "
        << index(p.bestOfGeneration) << std::hexfloat << " avg " << p.avgFitness << " sd " << p.sdFitness
        << std::defaultfloat << "\n";
    const std::uint64_t own = p.trainingBitsets().stamp();
    for (const auto& a : p.adults) out << "adult " << describe(*a, own);
    for (const auto& o : p.offspring) out << "child " << describe(*o, own);
    return out.str();
}

// The same individuals, at the same addresses.
std::vector<const ARBO_TreeCreature*> addresses(const ARBO_Population& p) {
    std::vector<const ARBO_TreeCreature*> all;
    for (const auto& a : p.adults) all.push_back(a.get());
    for (const auto& o : p.offspring) all.push_back(o.get());
    all.push_back(p.bestAdult);
    all.push_back(p.bestOfGeneration);
    return all;
}

ARBO_PopulationSettings smallRun(int adultSelection, bool rejectWorse, const std::string& plotFile) {
    ARBO_PopulationSettings run;
    run.populationSize = 24;
    run.adultSelection = adultSelection;
    run.rejectWorseGeneration = rejectWorse;
    run.tournamentSize = 4;
    run.scoringThreads = 1;  // every allocation on this thread
    run.writePlotData = !plotFile.empty();
    run.plotFile = plotFile;
    return run;
}

// ---- the packed form of one tree --------------------------------------------------------------

struct DataCase {
    const char* name;
    std::string path;
    bool uci;
};
void PrintTo(const DataCase& c, std::ostream* out) { *out << c.name; }

class CompactTreeRoundTrip : public testing::TestWithParam<DataCase> {};

// Bred trees of several generations, some with traffic and tallies from a full routing (zoo's
// seven classes keep their tallies on the heap), and a few with odd tallies and root flags.
TEST_P(CompactTreeRoundTrip, RebuildsEveryFieldOfBredTrees) {
    if (GetParam().uci) ARBO_SKIP_WITHOUT_UCI_DATA();
    const ARBO_Data data(GetParam().path, ',', {}, -1, {});
    ASSERT_GT(data.instanceCount, 0) << data.readError;
    const DataRows rows = data.instances;
    testStream = arbo::rng::Generator(7);
    ARBO_Population population(data.getNewFullAttributeScope(), rows,
                               smallRun(ARBO_AdultSelectionCode::generationalMixing, true, ""), testStream);
    ARBO_CompactTree packed;  // one record reused for every tree, as the population does
    std::size_t checked = 0, withTraffic = 0, onHeap = 0;
    for (int g = 0; g < 25; ++g) {
        population.do_evolution_cycle();
        population.buildDeferredOffspring();
        for (std::size_t i = 0; i < population.offspring.size(); ++i) {
            const ARBO_TreeCreature& child = *population.offspring[i];
            // As bred, with its memos and stamp; routed (traffic, tallies); with odd fields.
            std::vector<std::unique_ptr<ARBO_DecisionTree>> trees;
            trees.push_back(std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, *child.tree));
            if (i % 3 == 0) {
                ARBO_TreeCreature routed(child);
                routed.determineEndNodeAccuraciesAndTreeTraffic(rows);
                routed.tree->setScoringStamp(child.tree->scoringStamp());
                trees.push_back(std::move(routed.tree));
                ++withTraffic;
            }
            if (i % 5 == 1 && child.tree->size > 2) {
                auto odd = std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, *child.tree);
                odd->nodeList[1]->endNodeAccuracies.assign(static_cast<std::size_t>(odd->classCount) + 2, -3);
                odd->nodeList[2]->endNodeAccuracies = ARBO_Tallies();
                odd->nodeList.back()->isRoot = true;  // a stale flag is kept, not repaired
                odd->root->branchIndex = 4;
                odd->updateNodeCountAndListKeepingScoring();  // the edit's bookkeeping; keeps the odd fields
                trees.push_back(std::move(odd));
            }
            std::vector<const ARBO_DecisionTree*> all{child.tree.get()};  // the bred one, maybe edited in place
            for (const auto& tree : trees) all.push_back(tree.get());
            for (const ARBO_DecisionTree* tree : all) {
                if (tree->nodeList.front()->endNodeAccuracies.onHeap()) ++onHeap;
                const std::string before = describe(*tree);
                ASSERT_TRUE(packed.encode(*tree));
                EXPECT_EQ(packed.nodeCount(), tree->nodeList.size());
                const auto rebuilt = packed.decode();
                ASSERT_TRUE(rebuilt);
                ASSERT_EQ(describe(*rebuilt), before) << GetParam().name << " generation " << g << " child " << i;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 500u);
    EXPECT_GT(withTraffic, 100u);
    if (std::string(GetParam().name) == "zoo") {
        EXPECT_GT(onHeap, 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(DataSets, CompactTreeRoundTrip,
                         testing::Values(DataCase{"monks2", std::string(ARBO_SHIPPED_DIR) + "/monks-2.data", false},
                                         DataCase{"car", std::string(ARBO_UCI_DIR) + "/car.data", true},
                                         DataCase{"zoo", std::string(ARBO_UCI_DIR) + "/zoo.data", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record holds far less than the nodes: 12 bytes a node, its buffers reused tree after tree.
TEST(CompactTree, HoldsTwelveBytesANodeAndReusesItsBuffers) {
    ARBO_DecisionTree tree(0, 3, 2);
    for (int i = 0; i < 3; ++i) {
        tree.nodeList[static_cast<std::size_t>(1 + i * 4)]->isEndNode = false;
        tree.nodeList[static_cast<std::size_t>(1 + i * 4)]->value = 1;
        for (int k = 0; k < 3; ++k)
            tree.nodeList[static_cast<std::size_t>(1 + i * 4)]->children.push_back(std::make_unique<ARBO_TreeNode>(
                tree.nodeList[static_cast<std::size_t>(1 + i * 4)], 2, 2, k % 2, k, true));
        tree.updateNodeCountAndList();
    }
    ASSERT_EQ(tree.size, 13);
    ARBO_CompactTree packed;
    ASSERT_TRUE(packed.encode(tree));
    EXPECT_LE(packed.bytes(), 13u * 16u);
    const std::size_t held = packed.bytes();
    const ARBO_DecisionTree stump(1, 2, 2);
    ASSERT_TRUE(packed.encode(stump));
    EXPECT_EQ(packed.bytes(), held);
    EXPECT_EQ(describe(*packed.decode()), describe(stump));
}

// An end node with children leaves nodes out of the list: such a tree is not packed, and its
// individual keeps it; so does an individual without a tree.
TEST(CompactIndividuals, KeepsWholeWhatItCannotPack) {
    Individuals individuals;
    for (int i = 0; i < 3; ++i) individuals.push_back(std::make_unique<ARBO_TreeCreature>(AttributeScope{3, 3}, 2));
    individuals[0]->tree = std::make_unique<ARBO_DecisionTree>(0, 3, 2);
    individuals[1]->tree = std::make_unique<ARBO_DecisionTree>(1, 3, 2);
    ARBO_TreeNode* end = individuals[1]->tree->nodeList[1];
    end->children.push_back(std::make_unique<ARBO_TreeNode>(end, 2, 2, 1, 0, true));
    individuals[1]->tree->updateNodeCountAndList();
    ASSERT_FALSE(individuals[1]->tree->listsEveryNode());
    const ARBO_DecisionTree* unlisted = individuals[1]->tree.get();
    const std::string first = describe(*individuals[0]);

    ARBO_CompactIndividuals leavers;
    leavers.pack(individuals, nullptr);
    EXPECT_EQ(leavers.size(), 1u);
    EXPECT_FALSE(individuals[0]->tree);
    EXPECT_EQ(individuals[1]->tree.get(), unlisted);
    EXPECT_FALSE(individuals[2]->tree);
    leavers.unpack();
    EXPECT_EQ(describe(*individuals[0]), first);
    EXPECT_EQ(individuals[1]->tree.get(), unlisted);
    EXPECT_EQ(leavers.size(), 0u);
}

// A forgotten individual (about to be freed) is not given a tree.
TEST(CompactIndividuals, GivesNoTreeToAForgottenIndividual) {
    Individuals individuals;
    for (int i = 0; i < 2; ++i) {
        individuals.push_back(std::make_unique<ARBO_TreeCreature>(AttributeScope{2, 2}, 2));
        individuals.back()->tree = std::make_unique<ARBO_DecisionTree>(i, 2, 2);
    }
    const std::string kept = describe(*individuals[1]);
    ARBO_CompactIndividuals leavers;
    leavers.pack(individuals, nullptr);
    ASSERT_EQ(leavers.size(), 2u);
    const ARBO_TreeCreature* gone = individuals[0].get();
    leavers.forget([gone](const ARBO_TreeCreature* c) { return c == gone; });
    EXPECT_EQ(leavers.size(), 1u);
    leavers.unpack();
    EXPECT_FALSE(individuals[0]->tree);
    EXPECT_EQ(describe(*individuals[1]), kept);
}

// ---- a failed generation ----------------------------------------------------------------------

struct SelectionCase {
    const char* name;
    int adultSelection;
    bool rejectWorse;
};
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class FailedGeneration : public testing::TestWithParam<SelectionCase> {};

// Memory runs out at many points of a generation (selection, packing, breeding, scoring, the
// output), and the plot file cannot be written once: each time the population is as it was,
// field for field and at the same addresses, and the run then goes on exactly as one that never
// failed, report for report and plot line for plot line.
TEST_P(FailedGeneration, LeavesThePopulationAsItWasAndTheRunAsIfUnfailed) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    const ARBO_Data data(std::string(ARBO_UCI_DIR) + "/car.data", ',', {}, -1, {});
    const DataRows rows = data.instances;
    const fs::path dir = arbo::test::scratchFolder();
    const SelectionCase c = GetParam();
    arbo::rng::Generator cleanStream(3), failingStream(3);
    ARBO_Population clean(data.getNewFullAttributeScope(), rows,
                          smallRun(c.adultSelection, c.rejectWorse, (dir / "clean.dat").string()), cleanStream);
    ARBO_Population failing(data.getNewFullAttributeScope(), rows,
                            smallRun(c.adultSelection, c.rejectWorse, (dir / "failing.dat").string()), failingStream);
    int memoryFailures = 0, absorbed = 0;
    for (int g = 0; g < 40; ++g) {
        const bool failHere = g >= 4 && g % 4 == 0;
        const std::string before = failHere ? describe(failing) : "";
        const auto where = addresses(failing);
        const long start = allocations.load();
        ASSERT_TRUE(clean.tryEvolutionCycle());
        const long perGeneration = allocations.load() - start;  // the failing run's are the same
        bool advanced = false;
        // Each failing generation starts at another ninth of the allocations, so that the points
        // past an early one the generation can do without are tried too.
        const long first = failHere ? (g / 4 - 1) % 9 * perGeneration / 9 : 0;
        for (long at = first; failHere && !advanced && at < perGeneration; at += std::max(1L, perGeneration / 60)) {
            failIn = at;
            const arbo::Outcome outcome = failing.tryEvolutionCycle();
            failIn = -1;
            if (outcome) {  // an allocation the generation can do without (a tree left unpacked)
                advanced = true;
                ++absorbed;
                break;
            }
            ++memoryFailures;
            EXPECT_NE(outcome.error().find("generation stopped"), std::string::npos) << outcome.error();
            ASSERT_EQ(describe(failing), before) << c.name << ": allocation " << at << " of " << perGeneration;
            ASSERT_EQ(addresses(failing), where);
        }
        if (failHere && !advanced) {
            // The plot file turns into a folder for one try.
            fs::rename(dir / "failing.dat", dir / "failing.keep");
            fs::create_directories(dir / "failing.dat");
            const arbo::Outcome outcome = failing.tryEvolutionCycle();
            EXPECT_FALSE(outcome);
            ASSERT_EQ(describe(failing), before);
            ASSERT_EQ(addresses(failing), where);
            fs::remove(dir / "failing.dat");
            fs::rename(dir / "failing.keep", dir / "failing.dat");
        }
        if (!advanced) {
            ASSERT_TRUE(failing.tryEvolutionCycle());
        }
        ASSERT_EQ(describe(failing), describe(clean)) << c.name << ", generation " << g;
        EXPECT_EQ(arbo::test::maskAddresses(failing.report), arbo::test::maskAddresses(clean.report));
    }
    RecordProperty("absorbed", absorbed);
    EXPECT_GT(memoryFailures, 20);
    EXPECT_EQ(failing.syncPlotData(), "");
    EXPECT_EQ(clean.syncPlotData(), "");
    EXPECT_EQ(arbo::test::readFile(dir / "failing.dat"), arbo::test::readFile(dir / "clean.dat"));
    EXPECT_EQ(arbo::test::lines(arbo::test::readFile(dir / "clean.dat")).size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, FailedGeneration,
    testing::Values(SelectionCase{"fullReplacement", ARBO_AdultSelectionCode::fullReplacement, false},
                    SelectionCase{"overProduction", ARBO_AdultSelectionCode::overProduction, false},
                    SelectionCase{"mixing", ARBO_AdultSelectionCode::generationalMixing, false},
                    SelectionCase{"mixingRejectingWorse", ARBO_AdultSelectionCode::generationalMixing, true},
                    SelectionCase{"mixingWithSpice", ARBO_AdultSelectionCode::mixingWithSpice, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
