#pragma once
// Settings every experiment suite shares, and the installation's fixed file locations.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

class ARBO_Data;

// Called after every fold run (or run, for the fixed-file suites): the block's label, runs done
// in the block, runs in the block.
using ExperimentProgress = std::function<void(const std::string& block, int done, int total)>;

// The part every suite shares; Experiment1 ... Experiment7 derive from it.
class ExperimentSuite {
public:
    std::optional<unsigned> seed;                        // replaces the clock when set
    std::string plotDataPath = "plotdata/plotData.dat";  // emptied before every population
    std::ostream* out = &std::cout;                      // the report; not owned
    std::ostream* echo = nullptr;                        // a second copy of the report
    ExperimentProgress progress;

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

// A file of the installation's data folder (ARBO_DATA_DIR), e.g. "monks/monks-3.train.txt".
std::string ARBO_installationPath(const std::string& lastComponents);
