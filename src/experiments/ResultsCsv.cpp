// The results CSV: one row per learner per fold run (RFC 4180).
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "engine/util/ARBO_AtomicFile.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

// The names follow the order in which appendCsvRows writes its fields, so a column has to be
// changed in both places. studyResultsCsv adds its own columns after these.
const char* const kResultsCsvHeader =
    "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,microseconds,"
    "training_rows";


std::string mode(bool taskStreams) { return taskStreams ? "task streams" : "serial"; }

// The whole table is built in memory and handed over in one atomic write; an error text from the
// writer becomes an exception here.
void writeCsv(const std::string& path, const ExperimentPlan& plan, const std::string& dataName, unsigned seed,
              bool taskStreams, const std::vector<const TaskResult*>& results) {
    std::ostringstream text;
    text << kResultsCsvHeader << "\n";
    for (const TaskResult* task : results)
        appendCsvRows(text, std::to_string(plan.suite), dataName, seed, taskStreams, task->repetition, task->fold,
                      task->microseconds, task->learners);
    const std::string error = ARBO_writeFileAtomically(path, text.str());
    if (!error.empty()) throw std::runtime_error(error);
}

void appendCsvRows(std::ostream& out, const std::string& suite, const std::string& data, std::optional<unsigned> seed,
                   bool taskStreams, int repetition, int fold, std::int64_t microseconds,
                   const std::vector<LearnerResult>& learners) {
    for (const LearnerResult& r : learners) {
        out << csvField(suite) << "," << csvField(data) << ",";
        // Without a seed the field stays empty, but its comma is still written, so every row keeps
        // 14 fields.
        if (seed) out << *seed;
        out << "," << mode(taskStreams) << ","
            << repetition << "," << fold << "," << csvField(r.learner) << "," << r.correct << "," << r.total << ","
            // Without test (or training) rows the share is missing, an empty field, not NaN.
            << (r.total > 0 ? shortestNumber(static_cast<double>(r.correct) / static_cast<double>(r.total)) : "") << ",";
        // A learner without a tree leaves this field empty instead of claiming size 0.
        if (r.treeSize) out << *r.treeSize;
        out << ",";
        if (r.trainingCorrect && r.trainingRows > 0)
            out << shortestNumber(static_cast<double>(*r.trainingCorrect) / static_cast<double>(r.trainingRows));
        out << "," << microseconds << "," << r.trainingRows << "\n";
    }
}

// A single run is entered as serial, repetition 0, fold 0. Unlike writeCsv it returns the writer's
// error text, which is empty on success, and leaves the reaction to the caller.
std::string writeSingleRunCsv(const std::string& path, const std::string& suite, const std::string& data,
                              std::optional<unsigned> seed, std::int64_t microseconds,
                              const std::vector<LearnerResult>& learners) {
    std::ostringstream text;
    text << kResultsCsvHeader << "\n";
    appendCsvRows(text, suite, data, seed, false, 0, 0, microseconds, learners);
    return ARBO_writeFileAtomically(path, text.str());
}

std::string csvField(const std::string& text) {
    // Text without a comma, quote or line break goes out unquoted.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled: a"b,c becomes "a""b,c".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string shortestNumber(double value) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // whatever the locale: 0.9 stays 0.9. It adds no terminating zero, so the string is cut at the
    // returned end.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace arbo::experiments
