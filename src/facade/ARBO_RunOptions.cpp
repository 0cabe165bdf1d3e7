/*
 * Keeps the run options in one fixed table and turns their values into numbers, text and messages.
 * Each row holds a member pointer to the settings field it controls, so get() and set() reach
 * fields of four types through one double, and text(), check(), allowed() and parse() choose their
 * form from the row's bounds. Input takes the path parse(), check(), set(): parse() judges only
 * the form of a text, check() only the range, and set() stores what it is given without testing
 * it. The table is read-only once built, so rows can be shared by pointer.
 */
#include "facade/ARBO_RunOptions.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
using S = ARBO_PopulationSettings;
using B = ARBO_RunOptionBounds;
namespace U = ARBO_RunOptionUse;
// autoRun is left out, so a row that `arbo auto` should take has to name it itself, as
// training-share does.
constexpr unsigned kEveryRun = U::evolve | U::experiment | U::study;

// clang-format off
const std::vector<ARBO_RunOption>& table() {
    // Built on the first call and kept until the program ends, so the pointers from find() and the
    // span from all() stay valid. The rows are filled by position: after the bounds come low,
    // high, evolveLow and the field. Zeros stand where a bound does not read them; population's 2,
    // 0, 2 means low 2, no high, evolveLow 2. The names of a choice must stand in the order of the
    // enum's values, since their index is what gets stored.
    static const std::vector<ARBO_RunOption> rows = {
        {"generations", "cycles of the run", "cycles of every evolutionary run (default: the suite's)",
         "generations", kEveryRun, B::atLeast, 1, 0, 0, &S::generations},
        {"population", "population size (at least 2)", "population size (default 100)",
         "popSize", kEveryRun, B::atLeast, 2, 0, 2, &S::populationSize},
        {"size-weight", "tree-size weight of the fitness (at least 1)", "tree-size weight of the fitness (default 1000)",
         "sizeWeight", kEveryRun, B::atLeast, 1, 0, 1, &S::sizeWeight},
        {"mutation", "mutation rate", "mutation rate (default 1)",
         "mutation", kEveryRun, B::nonNegative, 0, 0, 0, &S::mutationRate},
        {"crossover", "crossover rate", "crossover rate (default 1; suite 4: 0)",
         "crossover", kEveryRun, B::nonNegative, 0, 0, 0, &S::crossoverRate},
        {"parent-selection", "0 fitness-proportionate, 1 tournament, 2 sigma scaling",
         "0 fitness-proportionate, 1 tournament, 2 sigma scaling (default 2)",
         "parentSelection", kEveryRun, B::oneOf, 0, 2, 0, &S::parentSelection},
        {"adult-selection", "0 full replacement, 1 over-production, 2 mixing, 3 mixing with spice",
         "0 full replacement, 1 over-production, 2 mixing, 3 mixing with spice (default 2)",
         "adultSelection", kEveryRun, B::oneOf, 0, 3, 0, &S::adultSelection},
        {"reject-worse", "reject generations whose best is worse (0 or 1)",
         "reject generations whose best is worse, 0 or 1 (default 1; suite 3: 0)",
         "rejectWorse", kEveryRun, B::oneOf, 0, 1, 0, &S::rejectWorseGeneration},
        {"spice", "spice share (adult selection 3)", "spice share, adult selection 3 (default 0.1)",
         "spice", kEveryRun, B::share, 0, 0, 0, &S::spiceRatio},
        {"tournament", "tournament size (parent selection 1)", "tournament size, parent selection 1 (default 20)",
         "tournament", kEveryRun, B::atLeast, 1, 0, 1, &S::tournamentSize},
        {"epsilon", "random-pick chance of the tournament", "random-pick chance of the tournament (default 0.8)",
         "epsilon", kEveryRun, B::share, 0, 0, 0, &S::epsilon},
        // A study's fold gives the training rows; the single runs cut their own.
        {"training-share", "share of instances used for training, in [0, 1]", nullptr,
         nullptr, U::evolve | U::autoRun, B::share, 0, 0, 0, &S::trainingShare},
        // A study's tasks already fill the cores: its populations breed on their task's thread.
        {"threads", "threads that breed and score (0: by the size of the work, at most 8; 1: one); the results are the same",
         nullptr, nullptr, U::evolve, B::atLeast, 0, 0, 0, &S::scoringThreads},
        {"population-kind", "plain, es, es1, es2, es3 (validation-set variants) or id3 (ID3-seeded)", nullptr,
         nullptr, U::evolve | U::study, B::choice, 0, 0, 0, &S::kind, {"plain", "es", "es1", "es2", "es3", "id3"}},
    };
    return rows;
}
// clang-format on

template <class T>
struct Access {
    // A double holds each int32 and each float exactly, so a value survives the way out and back
    // unchanged.
    static double get(const S& s, T S::* f) { return static_cast<double>(s.*f); }
    // The cast drops a fraction and is undefined for a value the type cannot hold, so the range
    // has to be checked before.
    static void set(S& s, T S::* f, double v) { s.*f = static_cast<T>(v); }
};
// A flag travels as 0 or 1; on the way in, anything but 0 counts as true.
template <>
struct Access<bool> {
    static double get(const S& s, bool S::* f) { return s.*f ? 1.0 : 0.0; }
    static void set(S& s, bool S::* f, double v) { s.*f = v != 0.0; }
};
// The number of a kind is its enum value, which is also its index in the row's choices.
template <>
struct Access<ARBO_PopulationKind> {
    static double get(const S& s, ARBO_PopulationKind S::* f) { return static_cast<double>(static_cast<int>(s.*f)); }
    static void set(S& s, ARBO_PopulationKind S::* f, double v) { s.*f = static_cast<ARBO_PopulationKind>(static_cast<int>(v)); }
};

// Joins with commas and a last "or": {"0", "1", "2"} gives "0, 1 or 2", a single item stands
// alone, and an empty list gives an empty text.
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

std::vector<std::string> codes(std::int64_t low, std::int64_t high) {
    std::vector<std::string> out;
    for (std::int64_t v = low; v <= high; ++v) out.push_back(std::to_string(v));
    return out;
}
}  // namespace

// std::visit picks the member pointer type the row holds, and decltype of the field selects the
// matching Access.
double ARBO_RunOption::get(const ARBO_PopulationSettings& settings) const {
    return std::visit([&](auto f) { return Access<std::remove_reference_t<decltype(settings.*f)>>::get(settings, f); },
                      field);
}

void ARBO_RunOption::set(ARBO_PopulationSettings& settings, double value) const {
    std::visit([&](auto f) { Access<std::remove_reference_t<decltype(settings.*f)>>::set(settings, f, value); }, field);
}

std::string ARBO_RunOption::text(const ARBO_PopulationSettings& settings) const {
    const double v = get(settings);
    // at() throws std::out_of_range if the settings hold a kind with no name in this row.
    if (bounds == B::choice) return choices.at(static_cast<std::size_t>(v));
    // Written from the float, not the double: 0.1f widened to double would show the digits of
    // 0.10000000149, while the float's shortest text is "0.1".
    if (std::holds_alternative<float S::*>(field)) return ARBO_RunOptions::floatText(static_cast<float>(v));
    return std::to_string(static_cast<long long>(v));
}

std::string ARBO_RunOption::check(double value) const {
    switch (bounds) {
        case B::atLeast:
            if (value < static_cast<double>(low)) return "must be at least " + std::to_string(low);
            // These fields are 32 bits wide, but parse() reads a long long: "3000000000" parses
            // and is turned away here.
            if (value > static_cast<double>(INT32_MAX)) return "must be at most " + std::to_string(INT32_MAX);
            return {};
        case B::oneOf:
            return value < static_cast<double>(low) || value > static_cast<double>(high) ? "must be " + listed(codes(low, high))
                                                                                         : std::string();
        // NaN fails every ordered comparison, so without its own test it would pass as in range.
        case B::nonNegative: return std::isnan(value) || value < 0.0 ? "must be at least 0" : std::string();
        case B::share: return std::isnan(value) || value < 0.0 || value > 1.0 ? "must lie in [0, 1]" : std::string();
        // The value is an index here: with six names, 0 to 5 are accepted.
        case B::choice:
            return value < 0.0 || value >= static_cast<double>(choices.size()) ? "must be " + allowed() : std::string();
    }
    return {};
}

std::string ARBO_RunOption::allowed() const {
    switch (bounds) {
        case B::atLeast: return "a whole number of at least " + std::to_string(low);
        case B::oneOf: return listed(codes(low, high));
        case B::nonNegative: return "a number of at least 0";
        case B::share: return "a number in [0, 1]";
        case B::choice: return listed(std::vector<std::string>(choices.begin(), choices.end()));
    }
    return {};
}

// On false, `value` is left as it was, so a caller may keep a default in it.
bool ARBO_RunOption::parse(const std::string& text, double& value) const {
    if (bounds == B::choice) {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (text == choices[i]) {
                value = static_cast<double>(i);
                return true;
            }
        return false;
    }
    const char* end = text.data() + text.size();
    if (integral()) {
        long long v = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        // The whole text must be used: "12x" stops early and "2.5" stops at the point, and an
        // empty text is an error from from_chars.
        if (ec != std::errc() || ptr != end) return false;
        value = static_cast<double>(v);
        return true;
    }
    // Read as a float, the type of the field, so that the number checked is exactly the number
    // stored.
    float v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || std::isnan(v)) return false;
    value = static_cast<double>(v);
    return true;
}

std::span<const ARBO_RunOption> ARBO_RunOptions::all() { return table(); }

const ARBO_RunOption* ARBO_RunOptions::find(const std::string& name) {
    for (const ARBO_RunOption& row : table())
        if (name == row.name) return &row;
    return nullptr;
}

std::string ARBO_RunOptions::floatText(float value) {
    char buffer[32];
    // to_chars writes no terminating zero, so the string is built from the end pointer; 32
    // characters hold the shortest form of any float.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}
