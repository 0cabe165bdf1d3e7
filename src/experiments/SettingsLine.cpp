// The run settings of a task-streams run in one line, and back.
#include <charconv>
#include <map>
#include <sstream>
#include <stdexcept>

#include "experiments/ExperimentPlan.hpp"
#include "experiments/PlanInternals.hpp"

namespace arbo::experiments {

namespace {

std::string floatText(float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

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
    const std::size_t dataAt = line.find(" data=");
    if (dataAt == std::string::npos) throw std::runtime_error(file + ": settings without data=");
    p.data = line.substr(dataAt + 6);
    std::istringstream in(line.substr(0, dataAt));
    std::map<std::string, std::string> values;
    for (std::string item; in >> item;) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) throw std::runtime_error(file + ": unreadable setting '" + item + "'");
        values[item.substr(0, eq)] = item.substr(eq + 1);
    }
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
    p.seed = static_cast<unsigned>(integer("seed"));
    p.used = suiteDefaults(p.suite, static_cast<int>(integer("generations")));
    p.used.populationSize = static_cast<std::int32_t>(integer("popSize"));
    p.used.sizeWeight = static_cast<std::int32_t>(integer("sizeWeight"));
    p.used.mutationRate = real("mutation");
    p.used.crossoverRate = real("crossover");
    p.used.parentSelection = static_cast<std::int32_t>(integer("parentSelection"));
    p.used.adultSelection = static_cast<std::int32_t>(integer("adultSelection"));
    p.used.rejectWorseGeneration = integer("rejectWorse") != 0;
    p.used.spiceRatio = real("spice");
    p.used.tournamentSize = static_cast<std::int32_t>(integer("tournament"));
    p.used.epsilon = real("epsilon");
    const std::string invalid = p.used.validate();
    if (!invalid.empty()) throw std::runtime_error(file + ": " + invalid);
    return p;
}

std::string settingsLine(const ExperimentPlan& plan, unsigned seed, const std::string& dataName) {
    const ARBO_PopulationSettings& s = plan.used;
    std::ostringstream line;
    line << "suite=" << plan.suite << " times=" << plan.shape.times << " folds=" << plan.shape.folds
         << " seed=" << seed << " generations=" << s.generations << " popSize=" << s.populationSize
         << " sizeWeight=" << s.sizeWeight << " mutation=" << floatText(s.mutationRate)
         << " crossover=" << floatText(s.crossoverRate) << " parentSelection=" << s.parentSelection
         << " adultSelection=" << s.adultSelection << " rejectWorse=" << (s.rejectWorseGeneration ? 1 : 0)
         << " spice=" << floatText(s.spiceRatio) << " tournament=" << s.tournamentSize
         << " epsilon=" << floatText(s.epsilon) << " data=" << dataName;
    return line.str();
}

}  // namespace arbo::experiments
