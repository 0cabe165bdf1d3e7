#pragma once
// What a front end asks of an experiment: the suite, its repetitions and folds, how it is run
// (one seeded C library stream, or independent task streams on worker threads), the run
// settings of its evolutionary blocks, where its results go, and a flag that cancels it between
// fold runs.
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "experiments/ExperimentSettings.hpp"

struct ARBO_ExperimentRequest {
    int suite = 1;
    int times = 10;
    int folds = 10;
    // Unset: the serial run on one C library stream. 0: task streams on every core; N >= 1: on
    // N workers. Task streams give the same report for every worker count.
    std::optional<int> jobs;
    // Threads of each fold run's populations; unset: 1 (the tasks or the serial stream fill the
    // run), 0: by the size of the work. The results are the same for every count.
    std::optional<int> threads;
    std::optional<unsigned> seed;  // the clock when unset
    // The evolutionary blocks' run settings; unset: the suite's own.
    std::optional<ARBO_PopulationSettings> run;
    // When not empty, one row per learner per fold run is written here (CSV).
    std::string resultsCsv;
    // Set from another thread to stop between fold runs; the report then says it was cancelled.
    const std::atomic<bool>* cancel = nullptr;
    ExperimentProgress progress;

    // Task streams of one shard only, one result file per task into resultsDir (no report).
    std::optional<ExperimentShard> shard;
    std::string resultsDir;
    // Where the report goes as it is written; null: standard output. It is returned too.
    std::ostream* report = nullptr;
    // The suites' plot data file; "": the facade's experiment plot data file.
    std::string plotDataPath;
    // The fixed-file suites' (3 and 5) training and test files; "": the installed ones.
    std::string trainingFile;
    std::string testFile;
    // The results CSV's data column; "": the loaded file (the training file for suites 3 and 5).
    std::string dataName;
};
