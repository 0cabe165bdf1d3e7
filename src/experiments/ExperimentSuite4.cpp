#include "experiments/ExperimentSuite4.hpp"

#include <cstddef>
#include <vector>

#include "experiments/ExperimentReport.hpp"

using namespace arbo::experiments;

void Experiment4::runCrossvalidation(int times, int folds) {
    ExperimentRun run(*this, RunShape{times, folds});
    const Stopwatch watch;
    const int k = 5;
    PopulationOptions options;
    options.crossoverRate = 0.0f;
    EvolvedForms forms({"ARBO_Basic_PRE: ", "ARBO_Basic_OPT: "});
    std::vector<double> cycleCounts;
    run.forEachFold(*data, "ARBO_Basic", false, [&](Fold& fold) {
        auto population = newPopulation(fold.scope, fold.training, plotDataPath, options);
        // The row count less 9 is unsigned on purpose: below 9 rows the stop never fires.
        const std::size_t enough = population->trainingRows->size() - 9;
        int j = 0;
        for (; j < generations; ++j) {
            if (static_cast<std::size_t>(population->bestAdult->accuracy) > enough) break;
            population->do_evolution_cycle();
        }
        run.out << fold.run << ": cycleCount = " << j << "\n";
        cycleCounts.push_back(static_cast<double>(j));

        const std::int32_t reached = measureEvolved(*population, fold.training, fold.test, forms);
        population->doPostCycleEndNodeOptimizations(k, false);
        forms.add(1, *population->bestAdult->tree, fold.test, reached);
    });
    const std::int64_t microseconds = watch.microseconds();
    const MeanAndSD cycles = meanAndSD(cycleCounts);
    run.out << "Average cycle count = " << cycles.mean << " SD = " << cycles.sd << "\n\n";
    forms.write(run, microseconds, std::nullopt, options.crossoverRate, k);
}
