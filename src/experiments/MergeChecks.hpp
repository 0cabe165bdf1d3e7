#pragma once
// What `arbo merge` holds a shard's task result file to before taking its numbers: only regular
// files within the readers' bounds, counts a learner can have, times that can be, and a run shape
// whose task count fits. Each refusal is a std::runtime_error naming the file (and the line).
#include <cstdint>
#include <filesystem>
#include <string>

#include "experiments/ExperimentPlan.hpp"

namespace arbo::experiments {

// Fold runs of one block (times x folds) a run may have: the task count of every suite then
// stays far inside an int.
constexpr std::int64_t kMostFoldRuns = std::int64_t{1} << 24;

// "" when `times` repetitions of `folds` folds (0: a fixed-file suite) fit the bound, else why.
std::string foldRunsProblem(std::int64_t times, std::int64_t folds);

// The text of a task result file; a FIFO, a device or a link to one is refused without waiting.
std::string readTaskFile(const std::filesystem::path& path);

// Refuses impossible numbers in a parsed task result: correct above total, no test rows,
// negative counts or times.
void checkTaskResult(const std::string& file, const TaskResult& task);

}  // namespace arbo::experiments
