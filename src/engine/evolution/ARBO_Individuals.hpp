#pragma once
#include <memory>
#include <vector>

#include "engine/evolution/ARBO_TreeCreature.hpp"

// A container that owns its individuals (offspring, adults, snapshots).
using Individuals = std::vector<std::unique_ptr<ARBO_TreeCreature>>;
