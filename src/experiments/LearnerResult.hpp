#pragma once
// One learner's result in one fold run, as the results CSV holds it.
#include <cstdint>
#include <optional>
#include <string>

struct ARBO_LearnerResult {
    std::string learner;  // as the report names it, without ": "
    std::int32_t correct = 0;
    std::int32_t total = 0;
    std::optional<std::int32_t> treeSize;
    std::optional<std::int32_t> trainingCorrect;
    std::int64_t trainingRows = 0;  // rows the learner was trained on
};
