#pragma once
// Settings every experiment suite shares, and the installation's fixed file locations.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_PlotDataPath.hpp"

class ARBO_Data;

// Called after every fold run (or run, for the fixed-file suites): the block's label, runs done
// in the block, runs in the block.
using ExperimentProgress = std::function<void(const std::string& block, int done, int total)>;

// i of n shards: the tasks whose index is i modulo n.
struct ExperimentShard {
    int index = 0;
    int count = 1;
};

// How a suite run is carried out and where its results go besides the report.
struct ExecutionOptions {
    std::optional<int> jobs;     // unset: serial on the C library stream; 0: task streams on every core
    std::optional<int> threads;  // per fold run; unset: 1; 0: by the size of the work
    std::optional<ExperimentShard> shard;  // task streams of one shard only, into resultsDir
    std::string resultsDir;      // one result file per task
    std::string resultsCsv;      // one row per learner per fold run, when not empty
    std::string dataName;        // the CSV's data column
    const std::atomic<bool>* cancel = nullptr;  // set: stop between fold runs
};

// The part every suite shares; Experiment1 ... Experiment7 derive from it.
class ExperimentSuite {
public:
    std::optional<unsigned> seed;                        // replaces the clock when set
    std::string plotDataPath = kARBO_SharedPlotData;     // emptied before every population (serial runs)
    std::ostream* out = &std::cout;                      // the report; not owned
    std::ostream* echo = nullptr;                        // a second copy of the report
    ExperimentProgress progress;
    // The evolutionary blocks' run settings; unset: the suite's own (with its `generations`).
    std::optional<ARBO_PopulationSettings> run;
    ExecutionOptions execution;

    // The local time of now as "%Y-%m-%d.%X", as the header line shows it.
    static std::string currentDateTime();
};

// The suites that run on a fixed pair of training and test files, which they read and own.
class ExperimentOnFixedFiles : public ExperimentSuite {
public:
    std::unique_ptr<ARBO_Data> trainingData;
    std::unique_ptr<ARBO_Data> testData;  // coded on the training set's maps
    int generations = 1000;               // per evolutionary run; fewer only to keep tests short

    ~ExperimentOnFixedFiles();

protected:
    // Reads the training file, then the test file continuing its coding, so that equal texts get
    // equal codes in both. The plot data file lies in the installation's data folder.
    ExperimentOnFixedFiles(const std::string& trainingPath, const std::string& testPath, char separator,
                           const std::vector<std::int32_t>& ignoredColumns, std::int32_t classIndex);
};

// The folder of the shipped data files: beside an installed program its share/arbo/data (found
// relative to the program, so an installation can be moved or unpacked anywhere); in the build
// tree the source tree's data/ (ARBO_DATA_DIR).
std::string ARBO_dataDirectory();
// A file of that folder, e.g. "monks/monks-3.train.txt".
std::string ARBO_installationPath(const std::string& lastComponents);
