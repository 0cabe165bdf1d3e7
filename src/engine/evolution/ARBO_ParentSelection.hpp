#pragma once
// Picks the two parents of each crossover from the adults. Codes: 0 fitness-proportionate,
// 1 tournament with a chance of a random pick, 2 sigma scaling.
#include <utility>

#include "engine/evolution/ARBO_Individuals.hpp"

class ARBO_ParentSelection {
public:
    using Parents = std::pair<const ARBO_TreeCreature*, const ARBO_TreeCreature*>;

    static Parents fitness_proportionate(const Individuals& adults);
    static Parents tournament(const Individuals& adults, int tournamentSize, double epsilon);
    static const ARBO_TreeCreature* single_tournament(const Individuals& adults, int tournamentSize, double epsilon);
    static Parents sigma_scaling(const Individuals& adults, float averageFitness, float fitnessSD);
    static bool choice_is_random(double epsilon);
    static int random_number(int a, int b);
    static double random_double(double a, double b);
};
