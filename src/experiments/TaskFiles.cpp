// The result file of one task of a shard: its settings line, coordinates, timings and learners.
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "experiments/ExperimentPlan.hpp"
#include "experiments/MergeChecks.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

namespace {

// A missing count becomes "-", so a learner line keeps the same number of fields before the name;
// parseTaskFile turns the dash back into an empty optional.
std::string optionalNumber(const std::optional<std::int32_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

}  // namespace

// Zeros pad the index to six digits, so file names sort in task order: index 42 gives
// "task-000042.txt".
std::string taskFileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "task-%06d.txt", index);
    return name;
}

// Writes the lines in the fixed order in which parseTaskFile reads them, so a change here needs
// the same change there. The settings must not contain a line break, since they are read back as
// one line.
std::string taskFileText(const TaskResult& task, const std::string& settings, int count) {
    std::ostringstream text;
    text << "arbo task result 1\n"
         << "settings " << settings << "\n"
         << "task " << task.index << " of " << count << "\n"
         << "block " << task.block << " repetition " << task.repetition << " fold " << task.fold << "\n"
         << "microseconds " << task.microseconds << " cycles " << task.cycles << " started " << task.startedAt
         << " ended " << task.endedAt << "\n";
    // The learner's name goes last because it may contain spaces; the fields before it are split
    // at blanks.
    for (const LearnerResult& r : task.learners)
        text << "learner " << r.correct << " " << r.total << " " << optionalNumber(r.treeSize) << " "
             << optionalNumber(r.trainingCorrect) << " " << r.trainingRows << " " << r.learner << "\n";
    text << "end\n";
    return text.str();
}

// Throws a runtime_error that names the file on the first line that does not fit. The settings and
// count are filled in along the way, so after a throw they may already hold values from the bad
// file.
TaskResult parseTaskFile(const std::filesystem::path& path, const std::string& text, std::string& settings,
                         int& count) {
    const std::string file = path.string();
    std::istringstream in(text);
    std::string line;
    const auto fail = [&](const std::string& what) { throw std::runtime_error(file + ": " + what); };
    if (!std::getline(in, line) || line != "arbo task result 1") fail("not a task result file of arbo");
    if (!std::getline(in, line) || line.rfind("settings ", 0) != 0) fail("no settings line");
    // 9 is the length of "settings " with its blank; the rest of the line is kept as it stands.
    settings = line.substr(9);
    TaskResult task;
    std::string word1, word2;
    if (!std::getline(in, line)) fail("no task line");
    {
        std::istringstream l(line);
        if (!(l >> word1 >> task.index >> word2 >> count) || word1 != "task" || word2 != "of") fail("bad task line");
    }
    if (!std::getline(in, line)) fail("no block line");
    {
        std::istringstream l(line);
        std::string w3;
        if (!(l >> word1 >> task.block >> word2 >> task.repetition >> w3 >> task.fold) || word1 != "block")
            fail("bad block line");
    }
    if (!std::getline(in, line)) fail("no time line");
    {
        std::istringstream l(line);
        std::string w3, w4;
        if (!(l >> word1 >> task.microseconds >> word2 >> task.cycles >> w3 >> task.startedAt >> w4 >>
              task.endedAt) ||
            word1 != "microseconds")
            fail("bad time line");
    }
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        std::istringstream l(line);
        LearnerResult r;
        std::string size, trained;
        if (!(l >> word1 >> r.correct >> r.total >> size >> trained >> r.trainingRows) || word1 != "learner")
            fail("bad learner line '" + line + "'");
        long long v = 0;
        if (size != "-") {
            if (!parseInt(size, v)) fail("bad tree size '" + size + "'");
            r.treeSize = static_cast<std::int32_t>(v);
        }
        if (trained != "-") {
            if (!parseInt(trained, v)) fail("bad training count '" + trained + "'");
            r.trainingCorrect = static_cast<std::int32_t>(v);
        }
        // Skips the blank after the last number and takes the whole rest of the line, so "Min Err
        // tree" stays one name.
        std::getline(l >> std::ws, r.learner);
        task.learners.push_back(std::move(r));
    }
    // The loop ends either at the end line or when the text runs out; only the first proves that
    // the file was written completely.
    if (!ended) fail("cut short (no end line)");
    checkTaskResult(file, task);
    return task;
}

}  // namespace arbo::experiments
