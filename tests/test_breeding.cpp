// Breeding: the trees take the edits their shapes' mutation logged, and whole runs are the same
// generation by generation for every thread count and every population kind.
#include <gtest/gtest.h>

#include <sstream>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_TreeShape.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_PopulationFactory.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "support.hpp"
#include "uci_data.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// The flag picks one of two folders fixed at build time, and the name is joined to it with a
// slash.
std::string path(const std::string& name, bool uci) {
    return std::string(uci ? ARBO_UCI_DIR : ARBO_SHIPPED_DIR) + "/" + name;
}

// Everything a shape holds, node by node.
std::string text(const ARBO_TreeShape& shape) {
    // The count of test nodes comes first, so a counter that went wrong shows up even where the
    // nodes agree. A test node of value 2 with three children then adds " 2t3", and an end node of
    // class 1 adds " 1e0". A shape without nodes gives just "0:", which the checks of unedited
    // shapes below rely on.
    std::string t = std::to_string(shape.tests());
    t += ':';
    for (const auto& n : shape.nodes()) {
        t += ' ';
        t += std::to_string(n.value);
        t += n.end ? 'e' : 't';
        t += std::to_string(n.children);
    }
    return t;
}

// A shape with where each node comes from and what the edits marked.
std::string plan(const ARBO_TreeShape& shape) {
    // Stricter than text(): two shapes with equal nodes still differ here if a node was taken from
    // another place or marked otherwise. The cast prints the marks as a number whatever small type
    // holds them.
    std::ostringstream t;
    t << text(shape);
    for (const auto& n : shape.nodes()) t << ' ' << n.origin << '/' << static_cast<int>(n.marks);
    return t.str();
}

// A mutation log, edit by edit.
std::string edits(const ARBO_MutationLog& log) {
    // The edits are written in the order they were logged and the extras after them, so two logs
    // are equal here only if their order is equal too.
    std::ostringstream t;
    t << log.mutations << ':';
    for (const auto& e : log.edits)
        t << ' ' << static_cast<int>(e.kind) << '@' << e.position << ',' << e.a << ',' << e.b << ',' << e.first << '+'
          << e.count;
    for (const auto x : log.extras) t << ' ' << x;
    return t.str();
}

// Adults bred for a while on a data set: trees of many sizes and shapes.
std::vector<std::unique_ptr<ARBO_TreeCreature>> bredTrees(const std::string& file, bool uci, int generations) {
    // The population is local and ends with this function, so the adults are handed back as copies
    // that the caller owns.
    ARBO_Data data(path(file, uci), ',', {}, -1, {});
    // The stream is shared by the tests of this file. Seeding it before the shuffle gives the same
    // trees whichever tests ran earlier, and the population then goes on with the stream where the
    // shuffle left it.
    testStream = arbo::rng::Generator(3);
    data.randomizeDataOrder(testStream);
    const DataRows rows = data.getNewTrainingSubset(0.0, 0.8);
    ARBO_PopulationSettings run;
    run.populationSize = 40;
    ARBO_Population population(data.getNewFullAttributeScope(), rows, run, testStream);
    for (int g = 0; g < generations; ++g) population.do_evolution_cycle();
    std::vector<std::unique_ptr<ARBO_TreeCreature>> trees;
    for (const auto& adult : population.adults) trees.push_back(std::make_unique<ARBO_TreeCreature>(*adult));
    return trees;
}

void expectShapesFollowTrees(const std::vector<std::unique_ptr<ARBO_TreeCreature>>& trees) {
    // Every tree goes through every rate. A low rate may leave a log without edits, which has its
    // own expected result below, while a high one makes edits meet each other in one tree.
    for (float rate : {0.4f, 1.0f, 3.0f, 25.0f}) {
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const ARBO_TreeCreature& model = *trees[i];
            // The donor is the next tree in the list and the last tree takes the first, so with 40
            // trees tree 39 is crossed with tree 0.
            const ARBO_TreeCreature& other = *trees[(i + 1) % trees.size()];
            // Crossover: the spliced shape is the shape of the spliced tree.
            const std::int32_t p = static_cast<std::int32_t>(i) % model.tree->size;
            // The remainders keep both cut points inside their trees, which must have at least one
            // node. For i = 5 and two trees of 7 nodes, p is 5 and q is 15 % 7 = 1, so the two
            // points seldom sit at the same place.
            const std::int32_t q = static_cast<std::int32_t>(3 * i) % other.tree->size;
            // The copy supplies the attribute scope and class count that the mutation needs; its
            // tree is replaced at once by the spliced one.
            ARBO_TreeCreature child(model);
            child.tree = std::make_unique<ARBO_DecisionTree>(*model.tree, p, *other.tree, q);
            // This shape is spliced from the parents' shapes alone, without a look at the child's
            // tree, so the comparison sets two separate ways of crossing against each other. It is
            // an assertion because the mutation checks below start from this shape and this tree
            // being alike.
            ARBO_TreeShape shape(ARBO_TreeShape(*model.tree), p, ARBO_TreeShape(*other.tree), q);
            ASSERT_EQ(text(shape), text(ARBO_TreeShape(*child.tree))) << "crossover of tree " << i;

            // Mutation: the tree made by the logged edits has the shape the walk left, node for
            // node, and the log holds one edit per mutation.
            arbo::rng::Generator generator(static_cast<unsigned>(100 + i));
            ARBO_MutationLog log;
            // These stay constant and live to the end of the pass, since the crossed shape further
            // down reads them in place. Two of them are made from the same tree: one serves as the
            // donor, the other as a parent without a donor.
            const ARBO_TreeShape base(*model.tree), donor(*other.tree), alone(*other.tree);
            // Copied before the walk, because mutate changes the shape in place and the node by
            // node walk has to start from the same nodes.
            ARBO_TreeShape byNode = shape;
            // The walk changes only the shape and fills the log. The child's tree still has its
            // old form until the log is applied to it, so these two calls cannot change places.
            const int count = shape.mutate(rate, child.attributeScope.values(), child.classCount, generator, log);
            child.applyMutations(log);
            const std::string where = "tree " + std::to_string(i) + " at rate " + std::to_string(rate);
            // Drawn node by node as each test node is met: the same draws, edits and plan.
            {
                arbo::rng::Generator plain(static_cast<unsigned>(100 + i));
                ARBO_MutationLog plainLog;
                EXPECT_EQ(byNode.mutateNodeByNode(rate, child.attributeScope.values(), child.classCount, plain,
                                                  plainLog),
                          count)
                    << where;
                // A next draw that agrees shows that both walks used up the stream equally far;
                // one draw more or less would shift it. The draw is taken from a copy, so the
                // generator stays where mutate left it for the same check on the crossed shape.
                EXPECT_EQ(plain.draw(), arbo::rng::Generator(generator).draw()) << where;
                EXPECT_EQ(edits(plainLog), edits(log)) << where;
                EXPECT_EQ(plan(byNode), plan(shape)) << where;
            }
            // The same mutation read from the parents' shapes where they lie, with and without a
            // donor: the same draws, edits, plan and count; no shape without an edit.
            {
                arbo::rng::Generator again(static_cast<unsigned>(100 + i));
                ARBO_TreeShape lazy;
                ARBO_MutationLog lazyLog;
                // This stands for the parent cut at p with the donor's part from q put in, the
                // same cross as the spliced shape above.
                const ARBO_CrossedShape crossed = ARBO_TreeShape::crossed(base, p, &donor, q);
                EXPECT_EQ(lazy.mutateCrossed(crossed, rate, child.attributeScope.values(), child.classCount, again,
                                             lazyLog),
                          count)
                    << where;
                EXPECT_EQ(again.draw(), arbo::rng::Generator(generator).draw()) << where;
                EXPECT_EQ(edits(lazyLog), edits(log)) << where;
                // With no edit logged the result stays an empty shape, written "0:", although the
                // crossed shape itself has nodes. A caller has to look at the log before it uses
                // the shape.
                EXPECT_EQ(plan(lazy), log.edits.empty() ? "0:" : plan(shape)) << where;

                // Two streams with one seed, as each of the two walks advances its own.
                arbo::rng::Generator plainStream(static_cast<unsigned>(7 + i)), lazyStream(static_cast<unsigned>(7 + i));
                // The in-place walk needs a copy, because the other walk must still find the
                // parent unchanged.
                ARBO_TreeShape inPlace = alone;
                ARBO_MutationLog plainLog, aloneLog;
                const int plainCount =
                    inPlace.mutate(rate, other.attributeScope.values(), other.classCount, plainStream, plainLog);
                // A null donor with both cut points at 0 means no crossover: the parent's shape is
                // mutated as it is. The target shape is the one used just before, so this also
                // checks that its old nodes do not remain when the new log is empty.
                EXPECT_EQ(lazy.mutateCrossed(ARBO_TreeShape::crossed(alone, 0, nullptr, 0), rate,
                                             other.attributeScope.values(), other.classCount, lazyStream, aloneLog),
                          plainCount)
                    << where;
                EXPECT_EQ(lazyStream.draw(), plainStream.draw()) << where;
                EXPECT_EQ(edits(aloneLog), edits(plainLog)) << where;
                EXPECT_EQ(plan(lazy), plainLog.edits.empty() ? "0:" : plan(inPlace)) << where;
                // Built only after both mutations, so it also shows that they left the parents'
                // shapes as they were.
                EXPECT_EQ(text(ARBO_TreeShape(crossed)), text(ARBO_TreeShape(base, p, donor, q))) << where;
            }
            // The returned count, the counter in the log and the number of logged edits have to
            // agree, so no mutation may pass without an edit.
            EXPECT_EQ(count, log.mutations) << where;
            EXPECT_EQ(log.edits.size(), static_cast<std::size_t>(count)) << where;
            ASSERT_EQ(text(shape), text(ARBO_TreeShape(*child.tree))) << where;
            // The tree keeps its size and its test node count as fields of its own. The comparison
            // above goes through a shape built anew, so the fields are checked here directly.
            ASSERT_EQ(child.tree->size, shape.size()) << where;
            ASSERT_EQ(child.tree->testNodeCount, shape.tests()) << where;
        }
    }
}

TEST(TreeShape, TreesTakeTheLoggedEditsOnShippedData) {
    expectShapesFollowTrees(bredTrees("monks-2.data", false, 120));
}

TEST(TreeShape, TreesTakeTheLoggedEditsOnCar) {
    // Stands before the trees are bred, as the data file can be absent.
    ARBO_SKIP_WITHOUT_UCI_DATA();
    expectShapesFollowTrees(bredTrees("car.data", true, 120));
}

// The cases below fill this by position, so a new field belongs at the end with a default; put
// anywhere else, it would shift the values of the cases after it.
struct Case {
    std::string name;
    std::string file;
    bool uci;
    ARBO_PopulationKind kind;
    // The cases use 2 for most runs, 3 for the spice run, 1 for overproduction and 0 for full
    // replacement.
    std::int32_t adultSelection;
    float mutationRate;
    float crossoverRate;
    std::int32_t maxTreeSize;
    std::int32_t generations;
    bool editBetween = false;  // every 10 generations, edit the best adult's tree by hand
    std::int32_t parentSelection = ARBO_ParentSelectionCode::sigmaScaling;
};

// An edit by hand on an adult's own tree that keeps its size: the deepest test node tests
// another attribute with as many values. The shape kept since breeding no longer fits.
void retestDeepest(ARBO_TreeCreature& adult) {
    // Only the attribute number changes. As the new attribute has as many values as the old one,
    // each child keeps its branch and the node count stays right.
    ARBO_DecisionTree& tree = *adult.tree;
    const auto& scope = adult.attributeScope;
    ARBO_TreeNode* deepest = nullptr;
    std::int32_t other = -1;
    for (ARBO_TreeNode* n : tree.nodeList) {
        // Only a strictly deeper node replaces the one found, so among equally deep nodes the
        // first in the list stays.
        if (n->isEndNode || n->value < 0 || (deepest != nullptr && n->depth <= deepest->depth)) continue;
        for (std::size_t a = 0; a < scope.size(); ++a)
            if (static_cast<std::int32_t>(a) != n->value && scope[a] == scope[static_cast<std::size_t>(n->value)]) {
                // A node is taken only when another attribute can stand in, so a deeper node
                // without one is passed over. The search goes on after a match and the last one
                // counts: with scope sizes 3, 3, 2, 3 and a node testing attribute 0, it ends with
                // 3, not 1.
                deepest = n;
                other = static_cast<std::int32_t>(a);
            }
    }
    // Trees without such a node, a lone end node for example, are left as they are.
    if (deepest == nullptr) return;
    deepest->value = other;
    // The change was written straight into the node, so the tree is told to bring its counts and
    // list up to date.
    tree.updateNodeCountAndList();
}

// GoogleTest finds this by the type's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives one hash per generation, so that two runs can be compared step by step and the first
// difference can be named.
std::vector<std::size_t> evolve(const Case& c, int threads) {
    ARBO_Data data(path(c.file, c.uci), ',', {}, -1, {});
    // Every call starts from the same seed and takes shuffle, training rows and population in the
    // same order, which leaves the thread count as the only difference between two calls for one
    // case.
    testStream = arbo::rng::Generator(21);
    data.randomizeDataOrder(testStream);
    const DataRows training = data.getNewTrainingSubset(0.0, 0.8);
    ARBO_PopulationSettings run;
    run.kind = c.kind;
    run.populationSize = 30;
    run.adultSelection = c.adultSelection;
    run.mutationRate = c.mutationRate;
    run.crossoverRate = c.crossoverRate;
    run.maxTreeSize = c.maxTreeSize;
    run.parentSelection = c.parentSelection;
    run.tournamentSize = 4;
    run.scoringThreads = threads;
    auto population = ARBO_makePopulation(data.getNewFullAttributeScope(), training, run, testStream);
    std::vector<std::size_t> generations;
    for (std::int32_t g = 0; g < c.generations; ++g) {
        // The edit comes before the cycle when g is 9, 19, 29 and so on, so a run of 100
        // generations is edited ten times. The check for adults protects front(), which must not
        // be called on an empty list.
        if (c.editBetween && g % 10 == 9 && !population->adults.empty()) {
            population->buildDeferredOffspring();  // an edit of a parent comes after its children
            retestDeepest(*population->adults.front());
        }
        population->do_evolution_cycle();
        // Addresses differ between two populations even when the runs agree, so they are masked
        // before hashing.
        std::string state = arbo::test::maskAddresses(population->report);  // with the generation's mutation count
        // The order matters too: the same individuals in another order give another hash.
        for (const auto* individuals : {&population->adults, &population->offspring})
            for (const auto& i : *individuals) {
                state += i->to_string();
                // A missing tree is recorded instead of being built here, so runs must also agree
                // on which trees are still unbuilt, and looking at the state does not change the
                // run.
                state += i->tree ? i->tree->to_string() : std::string("unbuilt");  // kept ones are built later
                state += "\n";
            }
        // The hashes are compared only within this process, which is as far as std::hash promises
        // equal results for equal text.
        generations.push_back(std::hash<std::string>{}(state));
    }
    return generations;
}

class Breeding : public ::testing::TestWithParam<Case> {};

TEST_P(Breeding, AnyThreadCountGivesTheRunOfOne) {
    const Case& c = GetParam();
    if (c.uci) ARBO_SKIP_WITHOUT_UCI_DATA();
    const std::vector<std::size_t> byChild = evolve(c, 1);
    for (int threads : {2, 3}) {
        const std::vector<std::size_t> twoSteps = evolve(c, threads);
        // Checked first because the loop reads both lists by the same index.
        ASSERT_EQ(twoSteps.size(), byChild.size());
        // Stops at the first generation that differs, since one difference usually carries into
        // all later ones. The index starts at 0, so the message adds 1.
        for (std::size_t g = 0; g < byChild.size(); ++g)
            ASSERT_EQ(twoSteps[g], byChild[g]) << threads << " threads, first difference in generation " << g + 1;
    }
}

using K = ARBO_PopulationKind;
// Most cases start from the plain defaults run and change one or two settings. The case name
// becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, Breeding,
    ::testing::Values(Case{"Monks2Defaults", "monks-2.data", false, K::plain, 2, 1.0f, 1.0f, 0, 120},
                      Case{"Monks2ManyMutations", "monks-2.data", false, K::plain, 2, 6.0f, 1.0f, 0, 80},
                      Case{"Monks1FewMutationsHalfCrossover", "monks-1.data", false, K::plain, 2, 0.3f, 0.5f, 0, 80},
                      Case{"Monks2SizeLimit", "monks-2.data", false, K::plain, 2, 1.0f, 1.0f, 40, 100},
                      Case{"Monks3Spice", "monks-3.data", false, K::plain, 3, 1.0f, 1.0f, 0, 80},
                      Case{"Monks2Overproduction", "monks-2.data", false, K::plain, 1, 1.0f, 1.0f, 0, 60},
                      Case{"Monks2FullReplacement", "monks-2.data", false, K::plain, 0, 2.0f, 1.0f, 0, 60},
                      Case{"Monks2Es1", "monks-2.data", false, K::es1, 2, 1.0f, 1.0f, 0, 60},
                      Case{"Monks2Es2", "monks-2.data", false, K::es2, 2, 1.0f, 1.0f, 0, 60},
                      Case{"Monks2Es", "monks-2.data", false, K::es, 2, 1.0f, 1.0f, 0, 60},
                      Case{"Monks2Es3", "monks-2.data", false, K::es3, 2, 1.0f, 1.0f, 0, 60},
                      Case{"Monks2Id3", "monks-2.data", false, K::id3, 2, 1.0f, 1.0f, 0, 60},
                      Case{"Monks2EditedBetween", "monks-2.data", false, K::plain, 2, 1.0f, 1.0f, 0, 100, true},
                      Case{"Monks2FitnessProportionate", "monks-2.data", false, K::plain, 2, 1.0f, 1.0f, 0, 60, false,
                           ARBO_ParentSelectionCode::fitnessProportionate},
                      Case{"Monks2Tournament", "monks-2.data", false, K::plain, 2, 1.0f, 1.0f, 0, 60, false,
                           ARBO_ParentSelectionCode::tournament},
                      Case{"HayesRoth", "hayes-roth.data", true, K::plain, 2, 1.0f, 1.0f, 0, 100},
                      Case{"Car", "car.data", true, K::plain, 2, 1.0f, 1.0f, 0, 100}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

namespace {

// The command line: any thread count gives the same report, plot data and trees.
TEST(BreedingCommand, ThreadCountsGiveTheSameRun) {
    using namespace arbo::test;
    const std::string data = std::string(ARBO_SHIPPED_DIR) + "/monks-2.data";
    std::string first;
    for (const char* threads : {"1", "3", "0"}) {
        // One folder per thread count, so no run reads files that another one wrote.
        const auto out = scratchFolder(std::string("threads-") + threads);
        const CommandResult r = runArbo("evolve " + data + " --seed 9 --generations 120 --dot --threads " + threads +
                                        " --out " + out.string());
        ASSERT_EQ(r.status, 0) << r.err;
        // Report, plot data and large tree are joined into one text, with the addresses masked
        // because each run is a process of its own.
        const std::string run =
            maskAddresses(r.out + readFile(out / "plotData.dat") + readFile(out / "treeLarge.dot"));
        // The run on one thread comes first and is the measure for the others. The texts are
        // compared as a plain condition, so a failure prints one line and not two whole runs.
        if (first.empty()) first = run;
        else EXPECT_TRUE(run == first) << "--threads " << threads << " gives another run";
    }
}

}  // namespace
