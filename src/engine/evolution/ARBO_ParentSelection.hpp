#pragma once
// Picks the two parents of each crossover from the adults. Codes: 0 fitness-proportionate,
// 1 tournament with a chance of a random pick, 2 sigma scaling.
#include <utility>
#include <vector>

#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/util/ARBO_Random.hpp"

class ARBO_ParentSelection {
public:
    using Parents = std::pair<const ARBO_TreeCreature*, const ARBO_TreeCreature*>;

    using Generator = arbo::rng::Generator;
    static Parents fitness_proportionate(const Individuals& adults, Generator& generator);
    static Parents tournament(const Individuals& adults, int tournamentSize, double epsilon, Generator& generator);
    static const ARBO_TreeCreature* single_tournament(const Individuals& adults, int tournamentSize, double epsilon,
                                                      Generator& generator);
    static Parents sigma_scaling(const Individuals& adults, float averageFitness, float fitnessSD,
                                 Generator& generator);
    static bool choice_is_random(double epsilon, Generator& generator);
    static int random_number(int a, int b, Generator& generator);
    static double random_double(double a, double b, Generator& generator);
};

// Sigma scaling's weights, worked out once for a generation's adults as their running sums: a
// pick is then a binary search over the sums instead of a pass over the adults and their
// fitness. The same draws and the same parents as sigma_scaling, its plain counterpart.
class ARBO_SigmaScaling {
public:
    ARBO_SigmaScaling(const Individuals& adults, float averageFitness, float fitnessSD);
    ARBO_ParentSelection::Parents parents(arbo::rng::Generator& generator) const;

private:
    const ARBO_TreeCreature* pick(arbo::rng::Generator& generator) const;

    const Individuals& adults_;
    std::vector<float> runs_;  // the weights summed in adult order, as the plain pick sums them
    double scale_ = 0.0;
    int pickable_ = 0;
};
