// The run settings of a task-streams run in one line, and back.
#include <charconv>
#include <map>
#include <sstream>
#include <stdexcept>

#include "experiments/ExperimentPlan.hpp"
#include "experiments/MergeChecks.hpp"
#include "facade/ARBO_RunOptions.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

namespace {

// The whole text has to be the number: 1.5x, an empty text or a leading space fails, and so does a
// number out of range.
bool parseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

bool parseInt(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

ParsedSettings parseSettings(const std::string& line, const std::string& file) {
    ParsedSettings p;
    // The data name comes last and is taken as it stands up to the end of the line, so it may hold
    // spaces and equals signs. Searching for the first match keeps a name that itself contains "
    // data=" whole.
    const std::size_t dataAt = line.find(" data=");
    if (dataAt == std::string::npos) throw std::runtime_error(file + ": settings without data=");
    p.data = line.substr(dataAt + 6);
    std::istringstream in(line.substr(0, dataAt));
    std::map<std::string, std::string> values;
    for (std::string item; in >> item;) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) throw std::runtime_error(file + ": unreadable setting '" + item + "'");
        // When a key is repeated, the last value counts.
        values[item.substr(0, eq)] = item.substr(eq + 1);
    }
    // A missing key and an unreadable number end in the same error.
    const auto integer = [&](const char* key) {
        long long v = 0;
        if (!values.count(key) || !parseInt(values[key], v)) throw std::runtime_error(file + ": no setting " + key);
        return v;
    };
    const auto real = [&](const char* key) {
        float v = 0;
        if (!values.count(key) || !parseFloat(values[key], v)) throw std::runtime_error(file + ": no setting " + key);
        return v;
    };
    p.suite = static_cast<int>(integer("suite"));
    if (p.suite < 1 || p.suite > 7) throw std::runtime_error(file + ": no suite " + values["suite"]);
    p.shape.times = static_cast<int>(integer("times"));
    p.shape.folds = static_cast<int>(integer("folds"));
    if (p.shape.times < 1 || p.shape.folds < 0) throw std::runtime_error(file + ": impossible repetitions or folds");
    // Checked on the numbers before narrowing: with 0 folds, 4294967297 times would become 1 as an
    // int and pass the line above.
    if (const std::string why = foldRunsProblem(integer("times"), integer("folds")); !why.empty()) throw std::runtime_error(file + ": " + why);
    p.seed = static_cast<unsigned>(integer("seed"));
    // The suite's defaults come first, so an option without a line key keeps its default, and the
    // keyed ones are overwritten below.
    p.used = suiteDefaults(p.suite, static_cast<int>(integer("generations")));
    // Each keyed option must be on the line, so giving a key to a further option makes lines
    // written before it unreadable.
    for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
        if (row.lineKey == nullptr) continue;
        row.set(p.used, row.integral() ? static_cast<double>(integer(row.lineKey)) : static_cast<double>(real(row.lineKey)));
    }
    // Validated after the last option is set, since a half-filled set could fail for no reason.
    const std::string invalid = p.used.validate();
    if (!invalid.empty()) throw std::runtime_error(file + ": " + invalid);
    return p;
}

// mergeShards compares these lines as plain text, so spelling and key order must be the same in
// every shard. The generations key that parseSettings asks for has to come from the option table.
std::string settingsLine(const ExperimentPlan& plan, unsigned seed, const std::string& dataName) {
    std::ostringstream line;
    line << "suite=" << plan.suite << " times=" << plan.shape.times << " folds=" << plan.shape.folds << " seed=" << seed;
    for (const ARBO_RunOption& row : ARBO_RunOptions::all())
        if (row.lineKey != nullptr) line << " " << row.lineKey << "=" << row.text(plan.used);
    line << " data=" << dataName;
    return line.str();
}

}  // namespace arbo::experiments
