// A command that reaches past the facade: what the front-end check must refuse.
#include "engine/evolution/ARBO_Population.hpp"
