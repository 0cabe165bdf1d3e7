#pragma once
// The validation-set population that rolls back only when asked at the end of a run; it
// behaves exactly as ARBO_PopulationES and is kept as a kind of its own for the experiments.
#include "engine/evolution/ARBO_PopulationES.hpp"

class ARBO_PopulationES1 : public ARBO_PopulationES {
public:
    using ARBO_PopulationES::ARBO_PopulationES;
};
