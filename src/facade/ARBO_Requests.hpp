#pragma once
// What a front end hands the facade: the run settings of a population and the request of an
// experiment, and the run settings a suite uses by default. The window includes this rather
// than headers of the evolution or the experiments.
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "facade/ARBO_ExperimentRequest.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"

// The run settings experiment suite `suite` uses when a request names none.
ARBO_PopulationSettings ARBO_suiteRunSettings(int suite);
