#pragma once
// The run options in one table: each row names an option, says what it does, where it may be
// given, which values it takes and which field of ARBO_PopulationSettings it sets. The command
// line's options, the settings line of task-streams results and the study file's learner keys
// are all made from it, so adding a run option is one row here plus its use in the engine.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/evolution/ARBO_PopulationSettings.hpp"

// Where an option may be given.
namespace ARBO_RunOptionUse {
inline constexpr unsigned evolve = 1;      // `arbo evolve`, the window's run fields
inline constexpr unsigned autoRun = 2;     // `arbo auto`
inline constexpr unsigned experiment = 4;  // `arbo experiment` (unset: the suite's own value)
inline constexpr unsigned study = 8;       // an evolved learner of a study file
}  // namespace ARBO_RunOptionUse

// The values an option takes.
enum class ARBO_RunOptionBounds {
    atLeast,      // a whole number >= low
    oneOf,        // a whole number in low ... high, each a code
    nonNegative,  // a number >= 0
    share,        // a number in [0, 1]
    choice,       // one of `choices`
};

struct ARBO_RunOption {
    using Field = std::variant<std::int32_t ARBO_PopulationSettings::*, float ARBO_PopulationSettings::*,
                               bool ARBO_PopulationSettings::*, ARBO_PopulationKind ARBO_PopulationSettings::*>;

    const char* name;       // "size-weight": the command line's --size-weight and the study file's key
    const char* help;       // the single run's help text; the default is shown beside it
    const char* suiteHelp;  // the experiment's help text, which names the suites' defaults; null: no suite option
    const char* lineKey;    // the key in a task-streams settings line; null: not in it
    unsigned uses;          // ARBO_RunOptionUse bits
    ARBO_RunOptionBounds bounds;
    std::int64_t low = 0;   // atLeast, oneOf
    std::int64_t high = 0;  // oneOf
    std::int64_t evolveLow = 0;  // atLeast: the lowest value `arbo evolve` takes (below `low` only for generations)
    Field field;
    std::vector<const char*> choices = {};  // choice: the names, in the order of the field's values

    bool integral() const { return bounds == ARBO_RunOptionBounds::atLeast || bounds == ARBO_RunOptionBounds::oneOf; }
    bool flag() const { return std::holds_alternative<bool ARBO_PopulationSettings::*>(field); }

    // The field's value as a number (a flag 0 or 1, a choice its index).
    double get(const ARBO_PopulationSettings& settings) const;
    void set(ARBO_PopulationSettings& settings, double value) const;
    // The value as the settings line and the study's variant names write it: "1000", "0.1", "es".
    std::string text(const ARBO_PopulationSettings& settings) const;
    // The default, as text (ARBO_PopulationSettings' own value).
    std::string defaultText() const { return text(ARBO_PopulationSettings{}); }
    // "" when `value` lies within the bounds, else what the command line says: "must be at least 2".
    std::string check(double value) const;
    // What the option takes, for a message: "a whole number of at least 2", "0, 1 or 2",
    // "a number in [0, 1]", "plain, es, es1, es2, es3 or id3".
    std::string allowed() const;
    // Reads `text` ("12", "0.5", "es") as this option's value; false when it is not one (bounds
    // are left to check()).
    bool parse(const std::string& text, double& value) const;
};

class ARBO_RunOptions {
public:
    // Every row, in the order the command line lists them and the settings line writes them.
    static std::span<const ARBO_RunOption> all();
    // The row named `name`, or null.
    static const ARBO_RunOption* find(const std::string& name);
    // The shortest text that reads back as the same float ("0.1", "1").
    static std::string floatText(float value);
};
