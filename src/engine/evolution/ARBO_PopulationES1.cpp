// Everything ARBO_PopulationES1 does it inherits from ARBO_PopulationES.
#include "engine/evolution/ARBO_PopulationES1.hpp"
