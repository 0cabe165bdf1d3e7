// Putting the task result files of a run's shards together into its report.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "experiments/ExperimentPlan.hpp"
#include "experiments/MergeChecks.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

namespace {

// "3, 5-9, 12"
std::string ranges(const std::vector<int>& values) {
    // Expects ascending values without repeats. For 3, 5, 6, 7, 12 the inner loop carries j from 5
    // on to 7, and the result is "3, 5-7, 12".
    std::string text;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(values[i]);
        if (j > i) text += "-" + std::to_string(values[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace

// Goes from files to report in stages: list and parse, compare settings, rebuild the plan from
// them, check that every task is there and fits, then write. Nothing is written until all checks
// have passed.
std::string mergeShards(const std::string& folder, const std::string& resultsCsv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw std::runtime_error("results folder '" + folder + "' is not a folder");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Other files in the folder are passed over in silence.
        if (name.rfind("task-", 0) == 0 && entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    // A folder that cannot be opened gives an empty iteration, so the error is looked at after the
    // loop and before the complaint about no files.
    if (ec) throw std::runtime_error("cannot list results folder '" + folder + "'");
    // Sorting makes the file that sets the reference settings, and the conflict named first,
    // independent of the order in which the folder lists them.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw std::runtime_error("results folder '" + folder + "' holds no task result files");

    std::string settings;
    fs::path settingsFile;
    int count = -1;
    std::map<int, TaskResult> byIndex;
    std::vector<std::string> conflicts;
    for (const fs::path& file : files) {
        std::string fileSettings;
        int fileCount = 0;
        TaskResult task = parseTaskFile(file, readTaskFile(file), fileSettings, fileCount);
        // The first file becomes the reference that the others are compared with.
        if (settingsFile.empty()) {
            settings = fileSettings;
            settingsFile = file;
            count = fileCount;
        } else if (fileSettings != settings || fileCount != count) {
            conflicts.push_back(file.filename().string() + " has '" + fileSettings + "', " +
                                settingsFile.filename().string() + " has '" + settings + "'");
            continue;
        }
        // A file name must match the task inside. As names in a folder are unique, two files
        // cannot then bring the same index, and emplace drops nothing.
        if (file.filename().string() != taskFileName(task.index))
            conflicts.push_back(file.filename().string() + " holds task " + std::to_string(task.index));
        else byIndex.emplace(task.index, std::move(task));
    }
    if (!conflicts.empty()) {
        std::string text = "conflicting task results in '" + folder + "': " + conflicts.front();
        if (conflicts.size() > 1) text += " (and " + std::to_string(conflicts.size() - 1) + " more)";
        throw std::runtime_error(text);
    }
    const ParsedSettings p = parseSettings(settings, settingsFile.string());
    ExperimentPlan plan = planOf(p.suite, p.shape, p.used);
    // The count stated in the files must equal the one the settings lead to, because the checks
    // below rely on it for the range of indices.
    if (plan.taskCount() != count)
        throw std::runtime_error(settingsFile.string() + ": " + std::to_string(count) + " tasks, but the settings make " +
                                 std::to_string(plan.taskCount()));
    std::vector<int> missing;
    for (int i = 0; i < count; ++i)
        if (!byIndex.count(i)) missing.push_back(i);
    // Together with the test for missing tasks, this leaves exactly the indices 0 to count - 1.
    for (const auto& [index, task] : byIndex) {
        (void)task;
        if (index < 0 || index >= count)
            throw std::runtime_error("task " + std::to_string(index) + " lies outside the run's " +
                                     std::to_string(count) + " tasks");
    }
    if (!missing.empty())
        throw std::runtime_error("results folder '" + folder + "' misses " + std::to_string(missing.size()) + " of " +
                                 std::to_string(count) + " tasks: " + ranges(missing));
    std::vector<const TaskResult*> results;
    std::int64_t started = INT64_MAX;
    std::int64_t ended = 0;
    // The map yields ascending indices, which is the task order that taskReport slices into
    // blocks.
    for (const auto& [index, task] : byIndex) {
        (void)index;
        const Coordinates c = coordinatesOf(plan, task.index);
        // Compares the position stored in the file with the one computed from its index; the
        // learner count must match so that tallies and labels line up.
        if (task.block != c.block || task.repetition != c.repetition || task.fold != c.fold ||
            task.learners.size() != plan.blocks[static_cast<std::size_t>(c.block)].labels.size())
            throw std::runtime_error(taskFileName(task.index) + " does not fit task " + std::to_string(task.index) +
                                     " of the run");
        results.push_back(&task);
        started = std::min(started, task.startedAt);
        ended = std::max(ended, task.endedAt);
    }
    if (!resultsCsv.empty()) writeCsv(resultsCsv, plan, p.data, p.seed, true, results);
    // Wall time runs from the earliest start to the latest end, idle gaps between shards included:
    // shards running from 100 to 200 and from 500 to 700 give 600.
    return taskReport(plan, p.seed, results, std::max<std::int64_t>(0, ended - started));
}

}  // namespace arbo::experiments
