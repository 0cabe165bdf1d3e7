#pragma once
// The result files the suites write with --results: one row per learner per fold run, RFC 4180.
// The standard columns are found by name; others among them (a study's `study`, variant and
// settings columns) are let be.
#include <stdexcept>
#include <string>
#include <vector>

// An input the comparison cannot use: one line naming the problem. `usage` marks a wrong option
// value (exit 2 at the command line) rather than a bad file (exit 1).
struct ARBO_StatsError : std::runtime_error {
    ARBO_StatsError(const std::string& message, bool usage_ = false)
        : std::runtime_error(oneLine(message)), usage(usage_) {}
    bool usage;

private:
    // Names and fields quoted from a file may hold line breaks; the message shows them escaped.
    static std::string oneLine(const std::string& text) {
        std::string line;
        for (const char c : text) {
            if (c == '\n') line += "\\n";
            else if (c == '\r') line += "\\r";
            else line += c;
        }
        return line;
    }
};

struct ARBO_ResultRow {
    std::string suite;
    std::string data;
    std::string name;  // the data set's short name where the file gives it (a study's data column), else empty
    std::string seed;
    bool paired = false;  // mode "task streams"; "serial" otherwise
    long repetition = 0;
    long fold = 0;
    std::string learner;
    double correct = 0.0;
    double total = 0.0;
    double accuracy = 0.0;
    double trainingRows = 0.0;
    double treeSize = -1.0;  // nodes of the learner's tree; −1 for learners without one (empty field)
    std::string file;  // where the row came from, for messages
    long line = 0;
};

class ARBO_ResultsTable {
public:
    static const char* header();
    // Parses the text of one result file; `file` names it in messages. Throws ARBO_StatsError for
    // a text that is not a result file or a row that cannot be read.
    static std::vector<ARBO_ResultRow> parse(const std::string& text, const std::string& file);
    // Reads and parses a file; an unreadable one is an ARBO_StatsError too.
    static std::vector<ARBO_ResultRow> read(const std::string& path);
};
