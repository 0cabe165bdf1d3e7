// Compiled as a file of the engine would be, with the engine's include path alone. With
// ARBO_REACH_UP it also includes the facade, which must not be found.
#include "engine/evolution/ARBO_PopulationFactory.hpp"
#include "engine/evolution/ARBO_autoRun.hpp"
#ifdef ARBO_REACH_UP
#include "facade/ARBO_Engine_Wrapper.hpp"
#endif

int main() { return 0; }
