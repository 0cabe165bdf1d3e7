// Scoring evolved trees on training rows: the per-row walk against the bitset pass.
// Reports rows scored per second (items_per_second).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of these benchmarks: each seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// The rows and the trees scored on them, built once per path and then reused. The trees sit behind
// pointers, so assignFitness can still write to them through a const Workload.
struct Workload {
    std::unique_ptr<ARBO_Data> data;
    std::vector<std::unique_ptr<ARBO_TreeCreature>> trees;
    double averageSize = 0;
};

// 100 trees grown by crossover and mutation from stumps with a fixed seed, kept between 8 and
// 60 nodes: the sizes an evolved population has.
const Workload& workload(const std::string& path) {
    // Map nodes never move, so a reference returned earlier stays valid when another path is
    // added. A path already present skips the building, so benchmarks that ask for the same file
    // score the same trees.
    static std::map<std::string, Workload> cache;
    auto [it, fresh] = cache.try_emplace(path);
    Workload& w = it->second;
    if (!fresh) return w;
    w.data = std::make_unique<ARBO_Data>(path, ',', std::vector<std::int32_t>{}, -1, std::vector<attributeType>{});
    const AttributeScope scope = w.data->getNewFullAttributeScope();
    testStream = arbo::rng::Generator(12345);
    std::vector<std::unique_ptr<ARBO_TreeCreature>> pool;
    for (int i = 0; i < 100; ++i) {
        pool.push_back(std::make_unique<ARBO_TreeCreature>(scope));
        pool.back()->createRandomTree(testStream);
    }
    // Rounds 0 to 2000 only evolve the pool. From round 2001 on, a round adds at most one tree, so
    // 100 trees are complete after round 2100 at the earliest; the cap of 20000 rounds ends the
    // search even if fewer were found.
    for (int round = 0; round < 20000 && w.trees.size() < 100; ++round) {
        const auto i = static_cast<std::size_t>(testStream.indexBelow(100));
        const auto j = static_cast<std::size_t>(testStream.indexBelow(100));
        auto [a, b] = ARBO_TreeCreature::crossover({pool[i].get(), pool[j].get()}, 1.0f, scope, testStream);
        a->mutate(1.0f, testStream);
        // A child of more than 60 nodes is dropped and slot i keeps its tree; the second child b
        // is not used.
        if (a->tree->size <= 60) pool[i] = std::move(a);
        // Whatever slot i now holds is tested, replaced this round or not, so the same tree can be
        // taken twice. It is copied because the slot goes on evolving.
        if (round > 2000 && pool[i]->tree->size >= 8) w.trees.push_back(std::make_unique<ARBO_TreeCreature>(*pool[i]));
    }
    for (const auto& t : w.trees) w.averageSize += t->tree->size;
    w.averageSize /= static_cast<double>(w.trees.size());
    return w;
}

// The adults of a default run after 300 generations (seed 1, the first 80 % of the shuffled rows
// as training rows): hundreds of nodes per tree on car and nursery.
const Workload& evolvedWorkload(const std::string& path) {
    static std::map<std::string, Workload> cache;
    auto [it, fresh] = cache.try_emplace(path);
    Workload& w = it->second;
    if (!fresh) return w;
    w.data = std::make_unique<ARBO_Data>(path, ',', std::vector<std::int32_t>{}, -1, std::vector<attributeType>{});
    // Seeded before the shuffle, because the shuffle and then the population draw from this one
    // stream: another order would give other rows and other trees.
    testStream = arbo::rng::Generator(1);
    w.data->randomizeDataOrder(testStream);
    const DataRows training = w.data->getNewTrainingSubset(0.0, 0.8);
    ARBO_Population population(w.data->getNewFullAttributeScope(), training, ARBO_PopulationSettings{}, testStream);
    for (int g = 0; g < 300; ++g) population.do_evolution_cycle();
    // Copied, since the population lives only until this function returns.
    for (const auto& adult : population.adults) w.trees.push_back(std::make_unique<ARBO_TreeCreature>(*adult));
    for (const auto& t : w.trees) w.averageSize += t->tree->size;
    w.averageSize /= static_cast<double>(w.trees.size());
    return w;
}

template <bool Bitsets, bool Evolved = false>
void scorePopulation(benchmark::State& state, const std::string& path) {
    // The trees and the bitsets are made before the loop, so their cost stays out of the timings.
    // Scoring covers all rows, for the bred trees also the fifth they were not trained on.
    const Workload& w = Evolved ? evolvedWorkload(path) : workload(path);
    ARBO_RowBitsets bits(w.data->instances);
    for (auto _ : state) {
        for (const auto& t : w.trees) {
            if constexpr (Bitsets) t->assignFitness(bits, 1000);
            else t->assignFitness(w.data->instances, 1000);
        }
        // The fitness is not read here, so this barrier makes the compiler carry out the writes to
        // memory in each iteration.
        benchmark::ClobberMemory();
    }
    // One item is one row scored by one tree: 100 trees on 1000 rows make 100000 items per
    // iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(w.trees.size() * w.data->instances.size()));
    state.counters["avg_tree_size"] = w.averageSize;
    state.counters["rows"] = static_cast<double>(w.data->instances.size());
}

const std::string kMonks = std::string(ARBO_SHIPPED_DIR) + "/monks-1.data";
const std::string kCar = std::string(ARBO_UCI_DIR) + "/car.data";
const std::string kNursery = std::string(ARBO_UCI_DIR) + "/nursery.data";

void BM_ScorePerRow_Monks(benchmark::State& s) { scorePopulation<false>(s, kMonks); }
void BM_ScoreBitsets_Monks(benchmark::State& s) { scorePopulation<true>(s, kMonks); }
void BM_ScorePerRow_Car(benchmark::State& s) { scorePopulation<false>(s, kCar); }
void BM_ScoreBitsets_Car(benchmark::State& s) { scorePopulation<true>(s, kCar); }
BENCHMARK(BM_ScorePerRow_Monks);
BENCHMARK(BM_ScoreBitsets_Monks);
BENCHMARK(BM_ScorePerRow_Car);
BENCHMARK(BM_ScoreBitsets_Car);

// Populations bred for 300 generations.
void BM_ScorePerRow_Car300(benchmark::State& s) { scorePopulation<false, true>(s, kCar); }
void BM_ScoreBitsets_Car300(benchmark::State& s) { scorePopulation<true, true>(s, kCar); }
void BM_ScorePerRow_Nursery300(benchmark::State& s) { scorePopulation<false, true>(s, kNursery); }
void BM_ScoreBitsets_Nursery300(benchmark::State& s) { scorePopulation<true, true>(s, kNursery); }
BENCHMARK(BM_ScorePerRow_Car300);
BENCHMARK(BM_ScoreBitsets_Car300);
BENCHMARK(BM_ScorePerRow_Nursery300);
BENCHMARK(BM_ScoreBitsets_Nursery300);

// A bare classification walk per row, for comparison with the scoring figures.
void BM_DecidePerRow_Car(benchmark::State& state) {
    const Workload& w = workload(kCar);
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const auto& t : w.trees)
            for (const Instance& row : w.data->instances) hits += t->tree->decide(row) == static_cast<std::int32_t>(row.back());
        // The count runs on over all iterations; handing it over here keeps the compiler from
        // removing the walks.
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(w.trees.size() * w.data->instances.size()));
}
BENCHMARK(BM_DecidePerRow_Car);

}  // namespace
