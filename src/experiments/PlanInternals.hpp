#pragma once
// What the parts of the plan machinery share among themselves (plans, the serial run, task
// streams, their report, the task files, the settings line, the merge and the CSV); no front end
// includes it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "experiments/ExperimentPlan.hpp"

namespace arbo::experiments {

struct Coordinates {
    int block;
    int repetition;
    int fold;
    int run;  // repetition * folds + fold, or the run of a fixed-file suite
};

Coordinates coordinatesOf(const ExperimentPlan& plan, int index);
Fold fixedFold(const ExperimentPlan& plan);
bool cancelled(const ExecutionOptions& options);

void writeBlockHead(ReportStream& out, const BlockSpec& block);
// What the serial run writes after each fold run (without the bar's dashes).
void writeAfterRun(ReportStream& out, const BlockSpec& block, int run, int cycles);
void writeBlockTail(ReportStream& out, const BlockSpec& block, const std::vector<const TaskResult*>& results,
                    std::int64_t microseconds, const RunShape& shape);
// The fixed-file suites' bar: a "-" whenever a counter raised after every generation reaches
// (times * generations) / 60.
class GenerationBar {
public:
    GenerationBar(int times, int generations) : step_((times * generations) / 60) {}
    bool generationDone() {
        if (++counter_ != step_) return false;
        counter_ = 0;
        return true;
    }
    int dashesFor(std::int64_t generations) const { return step_ > 0 ? static_cast<int>(generations / step_) : 0; }

private:
    int step_;
    int counter_ = 0;
};

// The report of a complete task-streams run from its results in task order.
std::string taskReport(const ExperimentPlan& plan, unsigned seed, const std::vector<const TaskResult*>& results,
                       std::int64_t wallMicroseconds);

void runSerial(ExperimentPlan& plan, const ExperimentSuite& suite);
void runTaskStreams(ExperimentPlan& plan, const ExperimentSuite& suite);

std::string taskFileName(int index);
std::string taskFileText(const TaskResult& task, const std::string& settings, int count);
TaskResult parseTaskFile(const std::filesystem::path& path, const std::string& text, std::string& settings,
                         int& count);

bool parseInt(const std::string& text, long long& value);
struct ParsedSettings {
    int suite = 0;
    RunShape shape;
    unsigned seed = 0;
    ARBO_PopulationSettings used;
    std::string data;
};
ParsedSettings parseSettings(const std::string& line, const std::string& file);

std::string mode(bool taskStreams);
void writeCsv(const std::string& path, const ExperimentPlan& plan, const std::string& dataName, unsigned seed,
              bool taskStreams, const std::vector<const TaskResult*>& results);

}  // namespace arbo::experiments
