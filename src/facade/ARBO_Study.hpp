#pragma once
// What the command line hands the facade for a study and gets back: the study read from its
// file, its plan, tasks and results. The study's types are the facade's words for it, so
// `arbo study` includes this rather than a header of the experiments.
#include "experiments/Study.hpp"
