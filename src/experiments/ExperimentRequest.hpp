#pragma once
// The request moved to the facade, whose type it is; this name stays for the window until it
// includes the facade's.
#include "facade/ARBO_ExperimentRequest.hpp"
