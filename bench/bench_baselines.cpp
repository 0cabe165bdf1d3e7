// ID3, both prunings and k-NN on the larger UCI sets.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of these benchmarks: each seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

struct Prepared {
    DataRows all;
    AttributeScope scope;
    DataRows growing;  // first 75 % of a fixed shuffle
    DataRows pruning;  // the rest
    std::unique_ptr<ARBO_DecisionTree> fullTree;   // ID3 on all rows
    std::unique_ptr<ARBO_DecisionTree> growTree;   // ID3 on the growing rows
};

const Prepared& prepared(const std::string& file, std::int32_t classIndex) {
    static std::map<std::string, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[file];
    if (slot) return *slot;
    slot = std::make_unique<Prepared>();
    std::ostringstream quiet;  // the reader reports the files' trailing empty lines
    const arbo::messages::ScopedSink messages(quiet);
    ARBO_Data data(std::string(ARBO_UCI_DIR) + "/" + file, ',', {}, classIndex, {});
    slot->all = data.instances;
    slot->scope = data.getNewFullAttributeScope();
    testStream = arbo::rng::Generator(1);
    data.randomizeDataOrder(testStream);
    const auto cut = static_cast<std::ptrdiff_t>(data.instances.size() * 3 / 4);
    slot->growing.assign(data.instances.begin(), data.instances.begin() + cut);
    slot->pruning.assign(data.instances.begin() + cut, data.instances.end());
    ARBO_ID3Classifier full(slot->all, slot->scope);
    full.makeTree();
    slot->fullTree = std::move(full.tree);
    ARBO_ID3Classifier grow(slot->growing, slot->scope);
    grow.makeTree();
    slot->growTree = std::move(grow.tree);
    return *slot;
}

void BM_ID3MakeTree(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    for (auto _ : state) {
        ARBO_ID3Classifier id3(p.all, p.scope);
        id3.makeTree();
        benchmark::DoNotOptimize(id3.tree->size);
    }
    state.counters["nodes"] = p.fullTree->size;
    state.counters["rows"] = static_cast<double>(p.all.size());
}

void BM_MinimumErrorPrune(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    std::int32_t size = 0;
    for (auto _ : state) {
        auto pruned = ARBO_TreePruner::minimum_error_prune(*p.fullTree, p.all);
        size = pruned->size;
        benchmark::DoNotOptimize(size);
    }
    state.counters["nodes"] = p.fullTree->size;
    state.counters["pruned"] = size;
}

void BM_ErrorComplexityPrune(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    std::int32_t size = 0;
    for (auto _ : state) {
        auto pruned = ARBO_TreePruner::error_complexity_prune(*p.growTree, p.growing, p.pruning);
        size = pruned->size;
        benchmark::DoNotOptimize(size);
    }
    state.counters["nodes"] = p.growTree->size;
    state.counters["pruned"] = size;
}

// The same choice made the plain way, one tree copy per candidate and every pruning row
// classified by every candidate: the yardstick for the replayed sequence above.
void BM_ErrorComplexityPlain(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    for (auto _ : state) {
        const auto candidates = ARBO_TreePruner::getPrunedCandidates(*p.growTree, p.growing);
        std::int64_t errors = 0;
        for (const auto& candidate : candidates)
            for (const Instance& row : p.pruning)
                errors += candidate->decide(row) != static_cast<std::int32_t>(row.back());
        benchmark::DoNotOptimize(errors);
    }
}

void BM_KNearestClassify100(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    const DataRows queries(p.all.begin(), p.all.begin() + 100);
    const DataRows training(p.all.begin() + 100, p.all.end());
    ARBO_KNearestClassifier knn(training);
    for (auto _ : state) {
        std::int32_t hits = 0;
        for (const Instance& q : queries) hits += knn.classify(q, 5, false, false) == static_cast<std::int32_t>(q.back());
        benchmark::DoNotOptimize(hits);
    }
    state.counters["trainingRows"] = static_cast<double>(training.size());
}

// A fold's k-NN comparison as the experiments and `evolve` make it: every test row (a quarter of
// the shuffled set) against the rest, k = 1 ... 19, by the plain scan per row and by counting in
// one pass (one thread, the threads' share left out: that is the machine's).
void BM_KNearestEachKScan(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    const ARBO_KNearestClassifier knn(p.growing);
    for (auto _ : state) {
        std::int32_t hits = 0;
        for (const Instance& q : p.pruning) {
            const Instance query(q.begin(), q.end() - 1);
            const NeighbourList list = knn.findKNearestNeighborsByScan(query, 19);
            hits += list.empty() ? 0 : list.front().first;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries"] = static_cast<double>(p.pruning.size());
}

void BM_KNearestEachKCounting(benchmark::State& state, const char* file, std::int32_t classIndex) {
    const Prepared& p = prepared(file, classIndex);
    const ARBO_KNearestClassifier knn(p.growing);
    DataRows queries;
    for (const Instance& q : p.pruning) queries.emplace_back(q.begin(), q.end() - 1);
    for (auto _ : state) benchmark::DoNotOptimize(knn.classifyEachK(queries, 19, false, 1));
    state.counters["queries"] = static_cast<double>(queries.size());
}

#define ARBO_ON_SETS(fn)                                                  \
    BENCHMARK_CAPTURE(fn, kr_vs_kp, "kr-vs-kp.data", -1)                  \
        ->Unit(benchmark::kMillisecond);                                  \
    BENCHMARK_CAPTURE(fn, agaricus_lepiota, "agaricus-lepiota.data", 0)   \
        ->Unit(benchmark::kMillisecond);                                  \
    BENCHMARK_CAPTURE(fn, nursery, "nursery.data", -1)->Unit(benchmark::kMillisecond)

ARBO_ON_SETS(BM_ID3MakeTree);
ARBO_ON_SETS(BM_MinimumErrorPrune);
ARBO_ON_SETS(BM_ErrorComplexityPrune);
ARBO_ON_SETS(BM_ErrorComplexityPlain);
ARBO_ON_SETS(BM_KNearestClassify100);
ARBO_ON_SETS(BM_KNearestEachKScan);
ARBO_ON_SETS(BM_KNearestEachKCounting);

}  // namespace
