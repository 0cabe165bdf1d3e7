// Whole generations of a population of 100 (sigma scaling, generational mixing), as the window
// runs them, from the start and after 300 generations: on one thread or with the children made on
// several, each child scored where it differs from its parent or whole. Copying the trees of such
// a population: node by node against the one-block copy and the relocated one, beside a flat byte
// copy of the same bytes (the floor), whole and as crossover children; mutated children built the
// long way and at once; packing such trees as a generation packs its leavers, and unpacking them.
// Reports generations (trees) per second, and time per node for the copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_CompactIndividuals.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/evolution/ARBO_TreeShape.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of these benchmarks: each seeds it as a run seeds its own.
arbo::rng::Generator testStream;

// threads: 1 breeds and scores on this thread, 0 chooses (children made on several threads for
// large trees); whole: every child scored whole instead of only where it differs from its parent.
void generations(benchmark::State& state, const std::string& path, int threads, int bredFor = 0, bool whole = false) {
    ARBO_Data data(path, ',', {}, -1, {});
    testStream = arbo::rng::Generator(1);
    data.randomizeDataOrder(testStream);
    const DataRows training = data.getNewTrainingSubset(0.0, 0.8);
    const AttributeScope scope = data.getNewFullAttributeScope();
    ARBO_PopulationSettings run;  // the run defaults
    run.scoringThreads = threads;
    run.incrementalScoring = !whole;
    auto population = std::make_unique<ARBO_Population>(scope, training, run, testStream);
    for (int g = 0; g < bredFor; ++g) population->do_evolution_cycle();
    for (auto _ : state) population->do_evolution_cycle();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["avg_tree_size"] = population->avgTreeSize;
    state.counters["rows"] = static_cast<double>(training.size());
}

void BM_Generation_Monks(benchmark::State& s) { generations(s, std::string(ARBO_SHIPPED_DIR) + "/monks-1.data", 1); }
void BM_Generation_Car(benchmark::State& s) { generations(s, std::string(ARBO_UCI_DIR) + "/car.data", 1); }
void BM_Generation_Nursery_1Thread(benchmark::State& s) { generations(s, std::string(ARBO_UCI_DIR) + "/nursery.data", 1); }
void BM_Generation_Nursery_Threads(benchmark::State& s) { generations(s, std::string(ARBO_UCI_DIR) + "/nursery.data", 0); }
BENCHMARK(BM_Generation_Monks)->Iterations(300);
BENCHMARK(BM_Generation_Car)->Iterations(300);
BENCHMARK(BM_Generation_Nursery_1Thread)->Iterations(100);
BENCHMARK(BM_Generation_Nursery_Threads)->Iterations(100);

// Generations 301 to 400: the trees have hundreds of nodes.
void BM_Generation_Car300(benchmark::State& s) { generations(s, std::string(ARBO_UCI_DIR) + "/car.data", 1, 300); }
void BM_Generation_Nursery300_1Thread(benchmark::State& s) {
    generations(s, std::string(ARBO_UCI_DIR) + "/nursery.data", 1, 300);
}
void BM_Generation_Nursery300_Threads(benchmark::State& s) {
    generations(s, std::string(ARBO_UCI_DIR) + "/nursery.data", 0, 300);
}
void BM_Generation_Car300_WholeScoring(benchmark::State& s) {
    generations(s, std::string(ARBO_UCI_DIR) + "/car.data", 1, 300, true);
}
void BM_Generation_Car300_Threads(benchmark::State& s) { generations(s, std::string(ARBO_UCI_DIR) + "/car.data", 0, 300); }
void BM_Generation_Nursery300_1Thread_WholeScoring(benchmark::State& s) {
    generations(s, std::string(ARBO_UCI_DIR) + "/nursery.data", 1, 300, true);
}
BENCHMARK(BM_Generation_Car300)->Iterations(100);
BENCHMARK(BM_Generation_Car300_WholeScoring)->Iterations(100);
BENCHMARK(BM_Generation_Car300_Threads)->Iterations(100);
BENCHMARK(BM_Generation_Nursery300_1Thread_WholeScoring)->Iterations(100);
BENCHMARK(BM_Generation_Nursery300_1Thread)->Iterations(100);
BENCHMARK(BM_Generation_Nursery300_Threads)->Iterations(100);

// Copies of the 100 adults after 300 generations on car.
const std::vector<std::unique_ptr<ARBO_TreeCreature>>& bredCarTrees() {
    static std::vector<std::unique_ptr<ARBO_TreeCreature>> trees = [] {
        ARBO_Data data(std::string(ARBO_UCI_DIR) + "/car.data", ',', {}, -1, {});
        testStream = arbo::rng::Generator(1);
        data.randomizeDataOrder(testStream);
        const DataRows training = data.getNewTrainingSubset(0.0, 0.8);
        ARBO_Population population(data.getNewFullAttributeScope(), training, ARBO_PopulationSettings{}, testStream);
        for (int g = 0; g < 300; ++g) population.do_evolution_cycle();
        std::vector<std::unique_ptr<ARBO_TreeCreature>> copies;
        for (const auto& adult : population.adults) copies.push_back(std::make_unique<ARBO_TreeCreature>(*adult));
        return copies;
    }();
    return trees;
}

enum class Copy { nodeByNode, plainBlock, relocated };

template <Copy How>
void copyTrees(benchmark::State& state) {
    const auto& trees = bredCarTrees();
    double nodes = 0;
    for (const auto& t : trees) nodes += t->tree->size;
    for (auto _ : state) {
        for (const auto& t : trees) {
            if constexpr (How == Copy::relocated) {
                ARBO_DecisionTree copy(*t->tree);
                benchmark::DoNotOptimize(copy.root.get());
            } else if constexpr (How == Copy::plainBlock) {
                ARBO_DecisionTree copy(ARBO_DecisionTree::PlainCopy{}, *t->tree);
                benchmark::DoNotOptimize(copy.root.get());
            } else {
                auto copy = std::make_unique<ARBO_TreeNode>(*t->tree->root);  // node by node
                benchmark::DoNotOptimize(copy.get());
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(trees.size()));
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["avg_tree_size"] = nodes / static_cast<double>(trees.size());
}
void BM_CopyTreesNodeByNode_Car300(benchmark::State& s) { copyTrees<Copy::nodeByNode>(s); }
void BM_CopyTreesOneBlock_Car300(benchmark::State& s) { copyTrees<Copy::plainBlock>(s); }
void BM_CopyTreesRelocated_Car300(benchmark::State& s) { copyTrees<Copy::relocated>(s); }
BENCHMARK(BM_CopyTreesNodeByNode_Car300);
BENCHMARK(BM_CopyTreesOneBlock_Car300);
BENCHMARK(BM_CopyTreesRelocated_Car300);

// The floor of those copies on this machine: the same bytes (each tree's nodes, child slots and
// list) copied flat into fresh storage allocated and freed per tree, without a link moved.
void BM_CopyTreesFlatBytes_Car300(benchmark::State& state) {
    const auto& trees = bredCarTrees();
    double nodes = 0;
    std::size_t most = 0;
    for (const auto& t : trees) {
        nodes += t->tree->size;
        most = std::max(most, t->tree->nodeList.size());
    }
    const std::size_t perNode = sizeof(ARBO_TreeNode) + 2 * sizeof(void*);
    // Sources as large as the trees, apart as theirs are: one block per tree.
    std::vector<std::unique_ptr<unsigned char[]>> sources;
    for (const auto& t : trees) {
        sources.push_back(std::make_unique<unsigned char[]>(t->tree->nodeList.size() * perNode));
        std::memset(sources.back().get(), 1, t->tree->nodeList.size() * perNode);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < trees.size(); ++i) {
            const std::size_t bytes = trees[i]->tree->nodeList.size() * perNode;
            auto copy = std::make_unique_for_overwrite<unsigned char[]>(bytes);
            std::memcpy(copy.get(), sources[i].get(), bytes);
            benchmark::DoNotOptimize(copy.get());
        }
    }
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["avg_tree_size"] = nodes / static_cast<double>(trees.size());
    benchmark::DoNotOptimize(most);
}
BENCHMARK(BM_CopyTreesFlatBytes_Car300);

// Crossover children of those trees as breeding makes them (a subtree of one parent in place of
// one of the other's), from the lists node by node or relocated; positions drawn once.
template <bool Relocated>
void crossoverCopies(benchmark::State& state) {
    const auto& trees = bredCarTrees();
    struct Pair {
        const ARBO_DecisionTree* a;
        std::int32_t p;
        const ARBO_DecisionTree* b;
        std::int32_t q;
    };
    std::vector<Pair> pairs;
    arbo::rng::Generator positions(3);
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const ARBO_DecisionTree& a = *trees[i]->tree;
        const ARBO_DecisionTree& b = *trees[(i * 7 + 3) % trees.size()]->tree;
        pairs.push_back({&a, positions.indexBelow(a.size), &b, positions.indexBelow(b.size)});
    }
    double nodes = 0;
    for (const Pair& c : pairs) nodes += ARBO_DecisionTree(*c.a, c.p, *c.b, c.q).size;
    for (auto _ : state) {
        for (const Pair& c : pairs) {
            if constexpr (Relocated) {
                ARBO_DecisionTree child(*c.a, c.p, *c.b, c.q);
                benchmark::DoNotOptimize(child.root.get());
            } else {
                ARBO_DecisionTree child(ARBO_DecisionTree::PlainCopy{}, *c.a, c.p, *c.b, c.q);
                benchmark::DoNotOptimize(child.root.get());
            }
        }
    }
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["avg_tree_size"] = nodes / static_cast<double>(pairs.size());
}
void BM_CrossoverCopyPlain_Car300(benchmark::State& s) { crossoverCopies<false>(s); }
void BM_CrossoverCopyRelocated_Car300(benchmark::State& s) { crossoverCopies<true>(s); }
BENCHMARK(BM_CrossoverCopyPlain_Car300);
BENCHMARK(BM_CrossoverCopyRelocated_Car300);

// Mutated crossover children of those trees (the children breeding edits, about two in three):
// copied, edited and repacked, against built once from the parents and the mutated shape. The
// plans (positions, shapes, edits) are drawn once.
template <bool Planned>
void mutatedChildren(benchmark::State& state) {
    const auto& trees = bredCarTrees();
    struct Child {
        const ARBO_TreeCreature* model;
        const ARBO_DecisionTree* a;
        std::int32_t p;
        const ARBO_DecisionTree* b;
        std::int32_t q;
        ARBO_TreeShape shape;
        ARBO_MutationLog log;
    };
    std::vector<Child> children;
    arbo::rng::Generator draws(5);
    for (std::size_t i = 0; children.size() < trees.size(); ++i) {
        const ARBO_TreeCreature& model = *trees[i % trees.size()];
        const ARBO_DecisionTree& a = *model.tree;
        const ARBO_DecisionTree& b = *trees[(i * 7 + 3) % trees.size()]->tree;
        Child c{&model, &a, draws.indexBelow(a.size), &b, 0, {}, {}};
        c.q = draws.indexBelow(b.size);
        c.shape = ARBO_TreeShape(ARBO_TreeShape(a), c.p, ARBO_TreeShape(b), c.q);
        c.shape.mutate(1.0f, model.attributeScope.values(), model.classCount, draws, c.log);
        if (!c.log.edits.empty()) children.push_back(std::move(c));
    }
    double nodes = 0;
    for (const Child& c : children) nodes += c.shape.size();
    for (auto _ : state) {
        for (const Child& c : children) {
            ARBO_TreeCreature child(c.model->attributeScope, c.model->classCount);
            if constexpr (Planned) {
                child.tree = std::make_unique<ARBO_DecisionTree>(c.a->classCount);
                if (!child.tree->buildPlanned(*c.a, c.p, c.b, c.q, c.shape.nodes(), child.classCount))
                    state.SkipWithError("the plan was not built");
            } else {
                child.tree = std::make_unique<ARBO_DecisionTree>(*c.a, c.p, *c.b, c.q);
                child.applyMutations(c.log);
                child.tree->repack();
            }
            benchmark::DoNotOptimize(child.tree->root.get());
        }
    }
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["avg_tree_size"] = nodes / static_cast<double>(children.size());
}
void BM_MutatedChildCopiedEditedRepacked_Car300(benchmark::State& s) { mutatedChildren<false>(s); }
void BM_MutatedChildBuiltOnce_Car300(benchmark::State& s) { mutatedChildren<true>(s); }
BENCHMARK(BM_MutatedChildCopiedEditedRepacked_Car300);
BENCHMARK(BM_MutatedChildBuiltOnce_Car300);

// The leavers of a generation packed (each into its own record, reused generation after
// generation) and unpacked, beside the copies above.
void BM_PackTrees_Car300(benchmark::State& state) {
    const auto& trees = bredCarTrees();
    std::vector<ARBO_CompactTree> records(trees.size());
    double nodes = 0;
    for (const auto& t : trees) nodes += t->tree->size;
    for (auto _ : state)
        for (std::size_t i = 0; i < trees.size(); ++i) benchmark::DoNotOptimize(records[i].encode(*trees[i]->tree));
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::size_t bytes = 0;
    for (const auto& r : records) bytes += r.bytes();
    state.counters["bytes_per_node"] = static_cast<double>(bytes) / nodes;
}
void BM_UnpackTrees_Car300(benchmark::State& state) {
    const auto& trees = bredCarTrees();
    std::vector<ARBO_CompactTree> records(trees.size());
    double nodes = 0;
    for (std::size_t i = 0; i < trees.size(); ++i) {
        records[i].encode(*trees[i]->tree);
        nodes += trees[i]->tree->size;
    }
    for (auto _ : state)
        for (const auto& r : records) benchmark::DoNotOptimize(r.decode());
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PackTrees_Car300);
BENCHMARK(BM_UnpackTrees_Car300);

}  // namespace
