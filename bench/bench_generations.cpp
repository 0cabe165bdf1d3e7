// Whole generations of a population of 100 (sigma scaling, generational mixing), as the window
// runs them. Reports generations per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {

void generations(benchmark::State& state, const std::string& path, int threads) {
    ARBO_Data data(path, ',', {}, -1, {});
    arbo::rng::seed(1);
    data.randomizeDataOrder();
    const DataRows training = data.getNewTrainingSubset(0.0, 0.8);
    const AttributeScope scope = data.getNewFullAttributeScope();
    ARBO_PopulationSettings run;  // the run defaults
    run.scoringThreads = threads;
    auto population = std::make_unique<ARBO_Population>(scope, training, run);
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

}  // namespace
