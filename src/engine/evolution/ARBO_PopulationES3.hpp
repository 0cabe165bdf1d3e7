#pragma once
// The validation-set population that answers `patience` worse generations in a row by
// tightening the tree-size limit of its offspring; it never rolls back by itself.
#include <cstdint>

#include "engine/evolution/ARBO_PopulationES.hpp"

class ARBO_PopulationES3 : public ARBO_ValidationSetPopulation {
public:
    std::int32_t failedGenerations = 0;  // worse generations since the last one not worse
    bool rollBackPending = false;
    std::int32_t patience = 30;

    using ARBO_ValidationSetPopulation::ARBO_ValidationSetPopulation;

    // Counts an adjustment and sets the limit to the larger of the average adult tree size
    // (truncated) and the best adult's tree size, unless that would raise a limit already set.
    void tightenTreeSizeLimit();

protected:
    void onGenerationNotWorse() override;
    void onGenerationWorse() override;
    bool rollBackWanted() const override;
};
