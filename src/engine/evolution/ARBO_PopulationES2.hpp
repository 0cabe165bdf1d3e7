#pragma once
// The validation-set population that goes back to its snapshot by itself after `patience`
// worse generations in a row; the offspring bred before the roll-back are then rejected.
#include <cstdint>

#include "engine/evolution/ARBO_PopulationES.hpp"

class ARBO_PopulationES2 : public ARBO_ValidationSetPopulation {
public:
    std::int32_t failedGenerations = 0;  // worse generations since the last one not worse
    std::int32_t patience = 15;

    using ARBO_ValidationSetPopulation::ARBO_ValidationSetPopulation;

protected:
    void onGenerationNotWorse() override;
    void onGenerationWorse() override;
    bool rollBackWanted() const override;
};
