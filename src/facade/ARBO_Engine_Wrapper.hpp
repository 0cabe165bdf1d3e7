#pragma once
// The one object through which a front end drives the engine: it owns the loaded data set, the
// current population and the subsets cut for it, and publishes the texts and numbers a window
// shows. Published values may be read from another thread while a cycle runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_ApplicationDirectory.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Result.hpp"
#include "engine/util/ARBO_Types.hpp"
#include "experiments/LearnerResult.hpp"
#include "facade/ARBO_Published.hpp"
#include "engine/util/ARBO_PlotDataPath.hpp"

class ARBO_Population;
struct ARBO_ExperimentRequest;

// How a data file is read. The window reads every file with these defaults.
struct ARBO_ReadOptions {
    char separator = ',';
    std::vector<std::int32_t> ignoredColumns;
    std::int32_t classIndex = -1;  // -1: the class is the last column
    bool header = false;           // the first line names the columns
    ARBO_Data::Format format = ARBO_Data::Format::delimited;
};

// Where the facade writes its files. `outputDirectory` defaults to the folder that holds the
// program; the command line sets it from --out, the window shows it.
struct ARBO_Settings {
    std::string outputDirectory;
    std::optional<unsigned> seed;  // replaces the clock when set

    std::string plotDataPath() const { return ARBO_plotDataIn(outputDirectory, kARBO_RunPlotData); }
    std::string experimentPlotDataPath() const { return ARBO_plotDataIn(outputDirectory, kARBO_SharedPlotData); }
    std::string autoRunPlotDataPath() const { return experimentPlotDataPath(); }  // the same file
    std::string dotPath(const std::string& fileName) const { return outputDirectory + "/" + fileName; }
};

// What the automatic run gives back: its length, the tree it returns, and how that tree does on
// the test instances.
struct ARBO_AutoRunResult {
    int generations = 0;
    std::unique_ptr<ARBO_DecisionTree> tree;  // none when the run found none
    std::int32_t testCorrect = 0;
    std::size_t testRows = 0;
    std::int32_t trainingCorrect = 0;
    std::size_t trainingRows = 0;
};

class ARBO_Engine_Wrapper {
public:
    std::unique_ptr<ARBO_Population> population;
    std::unique_ptr<ARBO_Data> data;
    std::unique_ptr<DataRows> trainingData;
    std::unique_ptr<DataRows> validationData;
    std::unique_ptr<DataRows> testDataNoCategory;
    std::unique_ptr<DataRows> testData;

    ARBO_Published<std::int32_t> cyclecount;
    ARBO_Published<std::string> dataAttributesCountText;
    ARBO_Published<std::string> dataInstancesCountText;
    ARBO_Published<std::string> dataAttributeValuesText;
    ARBO_Published<std::string> currentGenerationInfoText;
    ARBO_Published<std::string> resultsInfoText;
    ARBO_Published<double> fitnessBest;
    ARBO_Published<double> fitnessAverage;
    ARBO_Published<double> treeSizeBest;
    ARBO_Published<double> treeSizeAverage;
    ARBO_Published<double> TESTvalidationAccuracy;
    ARBO_Published<double> TESTinternalValidationAccuracy;
    ARBO_Published<double> TESTmaxTreeSize;
    // "" while every generation's files were written; otherwise the first failure of
    // doEvolutionCycle, finishRun or autoRun, one line naming the file and the reason (the file
    // keeps what it held before). Cleared by populationInit.
    ARBO_Published<std::string> writeError;

    ARBO_Settings settings;
    // The comparison performanceFeedbackOutput made, one entry per learner, as the results CSV
    // holds it.
    std::vector<ARBO_LearnerResult> comparison;
    std::string dataPath;  // the file data_init read

    ARBO_Engine_Wrapper();
    ~ARBO_Engine_Wrapper();

    // Loads a data file (separator ",", class last) and publishes its counts and listing.
    void data_init(const std::string& path);
    void data_init(const std::string& path, const ARBO_ReadOptions& options);
    // Seeds the generator, shuffles the data, cuts the subsets (trainingShare of the instances
    // for training), empties the plot data file and builds the population of run.kind. The
    // population always writes the plot data file of the output folder, whatever run says about
    // plot data. A failure without a message when there is no data set holding instances; one
    // naming the file and why when the plot data file cannot be written (no population is built
    // then either). run is not validated here.
    arbo::Outcome populationInit(const ARBO_PopulationSettings& run);
    // Whether the population populationInit makes undoes a failed generation (the window's Go
    // runs it again); a run that stops at the first failure turns it off and holds less.
    bool undoFailedGenerations = true;
    // Seeds, shuffles and cuts as populationInit does, then runs the automatic run on the
    // training part, which writes the plot data of the automatic run (its folder made if
    // missing); onGeneration hears each count. No tree without a data set holding instances, or
    // when the plot data cannot be written (then writeError says why).
    ARBO_AutoRunResult autoRun(float trainingShare, bool explore, const std::function<void(int)>& onGeneration = {});
    // One generation; publishes its report and numbers. Requires a population. False when the
    // generation failed, for instance at a plot data file that could not be written (writeError
    // says why); the population is then as before it, and the run should stop there.
    bool doEvolutionCycle();
    // The end of a run's generations: the plot data written so far is flushed to the disk. False
    // when that failed (writeError says why; the file keeps its whole lines).
    bool finishRun();
    // Publishes the comparison of the best tree with its pruned form, ID3 and k-NN.
    void performanceFeedbackOutput();
    // Writes the best tree as five DOT files into the output folder, each whole or not at all.
    // A failure without a message when there is no tree; one naming the first file that could
    // not be written and why (the files after it are not written).
    arbo::Outcome exportTreeToDot();
    // The cross-validation experiment (10 x 10 folds) on the loaded data. The report goes to
    // standard output and is returned too; empty without a data set holding instances; a failure
    // when the plot data file cannot be written.
    arbo::Result<std::string> conductExperiment();
    // Where what is written next goes; the current population's plot data continues there.
    void setOutputDirectory(const std::string& folder);
    // Experiment suite request.suite as the request says: the cross-validated suites (1, 2, 4, 6,
    // 7) on the loaded data, the fixed-file suites (3, 5) on their files. The report goes to
    // request.report (standard output when null) and is returned; "" when there is nothing to
    // run on. Settings that make no run are a usage error (the message says which); files that
    // cannot be read or written are a failure.
    arbo::Result<std::string> conductExperiment(const ARBO_ExperimentRequest& request);
    // ---- the door for the command line: what it needs of runs, studies and the best tree ----
    // Where the files go and the seed of the next run (the clock when unset).
    void setSeed(std::optional<unsigned> seed) { settings.seed = seed; }
    std::optional<unsigned> seed() const { return settings.seed; }
    std::string dotPath(const std::string& fileName) const { return settings.dotPath(fileName); }
    std::string experimentPlotDataPath() const { return settings.experimentPlotDataPath(); }
    // The best adult's tree of the current population; none without one.
    const ARBO_DecisionTree* bestTree() const;
    // Whether a population of `size` fits the memory this machine gives the program on the
    // loaded data; otherwise the one line saying how much it needs and has.
    arbo::Outcome checkPopulationFits(std::int64_t size) const;
    // The run settings a suite's evolutionary blocks start from, with its own generations.
    static ARBO_PopulationSettings suiteDefaults(int suite);
    // "" when `times` repetitions of `folds` folds (0: a fixed-file suite) make few enough fold
    // runs, else why not.
    static std::string foldRunsProblem(std::int64_t times, std::int64_t folds);
    // The report of the task results a sharded study left in `folder` (see arbo merge), its CSV
    // rows into `resultsCsv` when given; or what is missing or conflicting.
    static arbo::Result<std::string> mergeShards(const std::string& folder, const std::string& resultsCsv);
    // The results CSV of one run (evolve, auto, predict), written whole or not at all.
    static arbo::Outcome writeSingleRunCsv(const std::string& path, const std::string& kind, const std::string& data,
                                           std::optional<unsigned> seed, std::int64_t microseconds,
                                           const std::vector<ARBO_LearnerResult>& learners);

    void reset_cycleCount();
    void population_delete();

    // ---- For the window: the facade as its one door to runs, the best tree and the settings ----
    const std::string& outputDirectory() const { return settings.outputDirectory; }
    std::string plotDataPath() const { return settings.plotDataPath(); }
    // Why a population of `populationSize` cannot be set up on the loaded data: it needs more
    // memory than this machine gives the program (the words of the command line's refusal); ""
    // when it fits. Touches nothing, so a refused population leaves every file as it was.
    std::string populationMemoryProblem(std::int64_t populationSize) const;
    // The training and test rows populationInit would cut for `trainingShare`.
    std::pair<std::size_t, std::size_t> partSizes(float trainingShare) const;
    // Takes a data set read (and checked) by the caller as data_init would have read it, so a
    // file that fails its checks never replaces the loaded one.
    void adoptData(std::unique_ptr<ARBO_Data> read, const std::string& path);
    // Generations the current population has lived; 0 without one.
    std::int32_t populationGeneration() const;
    // The current best tree as `arbo show` prints it (names and value texts); "" without one.
    std::string bestTreeText() const;
    // Writes the current best tree as the treeLarge.dot picture to `path`; false without a tree
    // or when the file cannot be written (`error` says why).
    bool writeBestTreeDot(const std::string& path, std::string* error) const;

private:
    // The serial stream of the runs: seeded by cutData, drawn by the data's shuffle and the
    // population (which holds it by reference).
    arbo::rng::Generator generator_;
    // The rows in the order of the file: every run and experiment starts from it, so a seed
    // repeats any of them whatever ran before in the same process.
    DataRows fileOrder_;
    void restoreFileOrder();
    // conductExperiment's run; throws std::invalid_argument for settings that make no run and
    // std::runtime_error for files that cannot be read or written.
    std::string runSuite(const ARBO_ExperimentRequest& request);
    // Publishes the loaded data's counts and listing and keeps its file order; a new run count.
    void publishData();
    // Seeds the generator (settings.seed, else the clock), then shuffles the data and cuts the
    // subsets: trainingShare of the instances for training, the rest for testing. False (after
    // seeding) without a data set holding instances and at least one attribute.
    bool cutData(float trainingShare);
    // Publishes the numbers and the report of the generation just made.
    void publishGeneration();
};
