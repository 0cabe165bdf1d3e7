/*
 * Screens what a merge reads before numbers are computed from it. foldRunsProblem only words its
 * objection and leaves the throwing to its caller, parseSettings, while readTaskFile and
 * checkTaskResult throw by themselves. mergeShards takes the text of every task file through
 * readTaskFile before parsing it. No state is kept between the calls.
 */
#include "experiments/MergeChecks.hpp"

#include <stdexcept>

#include "engine/util/ARBO_BoundedRead.hpp"

namespace arbo::experiments {

std::string foldRunsProblem(std::int64_t times, std::int64_t folds) {
    if (times < 1 || folds < 0) return {};  // the callers' own checks name these
    // Both below 2^31, so the product cannot overflow.
    const std::int64_t runs = folds > 0 ? times * folds : times;
    // The bound is inclusive, so exactly 16777216 fold runs pass. With 5000 times and 4000 folds,
    // 20000000 is above it and the text names both factors and the product; with 0 folds it names
    // only the times.
    if (runs <= kMostFoldRuns) return {};
    const std::string made = folds > 0 ? "--times " + std::to_string(times) + " with --folds " + std::to_string(folds) +
                                             " makes " + std::to_string(runs) + " fold runs"
                                       : "--times " + std::to_string(times) + " makes as many runs";
    return made + "; at most " + std::to_string(kMostFoldRuns) + " are possible";
}

std::string readTaskFile(const std::filesystem::path& path) {
    ARBO_ReadLimits limits;
    limits.regularOnly = true;
    std::string text, reason;
    switch (ARBO_readBounded(path.string(), text, reason, limits)) {
        case ARBO_ReadOutcome::read: return text;
        case ARBO_ReadOutcome::cannotOpen: throw std::runtime_error("cannot read " + path.string() + ": " + reason);
        case ARBO_ReadOutcome::refused: break;
    }
    // Only the refused outcome gets here: the other two cases leave the switch by returning or
    // throwing.
    throw std::runtime_error("task result file " + path.string() + " refused: " + reason);
}

void checkTaskResult(const std::string& file, const TaskResult& task) {
    const auto fail = [&](int line, const std::string& what) {
        throw std::runtime_error(file + " line " + std::to_string(line) + ": " + what);
    };
    // Lines: 1 the magic, 2 settings, 3 task, 4 block, 5 times, 6... one per learner.
    if (task.microseconds < 0 || task.cycles < 0 || task.startedAt < 0 || task.endedAt < task.startedAt)
        fail(5, "times and cycles must be at least 0 and the end not before the start");
    for (std::size_t i = 0; i < task.learners.size(); ++i) {
        const LearnerResult& r = task.learners[i];
        const int line = 6 + static_cast<int>(i);
        if (r.total <= 0) fail(line, "a learner's test rows must be at least 1, not " + std::to_string(r.total));
        if (r.correct < 0 || r.correct > r.total)
            fail(line, "correct rows " + std::to_string(r.correct) + " must lie in [0, " + std::to_string(r.total) + "]");
        if (r.trainingRows < 0) fail(line, "training rows must be at least 0");
        // An absent count passes. With 0 training rows the only count that passes is 0.
        if (r.trainingCorrect && (*r.trainingCorrect < 0 || *r.trainingCorrect > r.trainingRows))
            fail(line, "correct training rows " + std::to_string(*r.trainingCorrect) + " must lie in [0, " +
                           std::to_string(r.trainingRows) + "]");
        if (r.treeSize && *r.treeSize < 1) fail(line, "a tree size must be at least 1");
    }
}

}  // namespace arbo::experiments
