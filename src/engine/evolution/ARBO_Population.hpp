#pragma once
// The genetic programming run: adults and newest offspring, one generation per
// do_evolution_cycle, statistics, console text, plot data line and report text.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "engine/evolution/ARBO_Breeder.hpp"
#include "engine/evolution/ARBO_CompactIndividuals.hpp"
#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_ScoringPool.hpp"
#include "engine/util/ARBO_AppendedLines.hpp"
#include "engine/util/ARBO_Result.hpp"
#include "engine/util/ARBO_Types.hpp"

// Averages and standard deviations over the adults of a generation; a deviation below 0.001 (or
// not a number, without adults) counts as 0.001, so that sigma scaling never divides by 0.
struct ARBO_GenerationStatistics {
    double avgFitness = 0.0;
    double sdFitness = 1.0;
    double avgTreeSize = 0.0;
    double sdTreeSize = 1.0;
    double avgAccuracy = 0.0;  // training rows classified correctly
    double sdAccuracy = 1.0;
};
ARBO_GenerationStatistics ARBO_generationStatistics(const Individuals& adults);

class ARBO_Population {
public:
    Individuals offspring;
    Individuals adults;
    const DataRows* trainingRows;  // not owned; must outlive the population
    std::int32_t partSize = 10;
    std::int32_t partOffset = 0;
    AttributeScope attributeScope;  // full scope, class last
    std::int32_t generation = 0;
    std::int32_t mutationsPerformed = 0;
    ARBO_TreeCreature* bestOfGeneration = nullptr;  // not owned
    ARBO_TreeCreature* bestAdult = nullptr;         // not owned
    std::ostream* console = &std::cout;  // where printToConsole writes; not owned
    bool buildReport = true;
    std::string report;
    // The latest generation's statistics; the next cycle's sigma scaling reads the fitness ones.
    double sdFitness = 1.0;
    double avgFitness = 0.0;
    double diversity = 0.0;
    double avgTreeSize = 0.0;
    double sdTreeSize = 1.0;
    double avgAccuracy = 0.0;
    double sdAccuracy = 1.0;

    // Builds and scores populationSize random stumps (at least 2 individuals are made). Of the
    // settings it takes what a population holds; generations, trainingShare and kind belong to
    // the caller.
    // Every draw of the population's run is taken from `generator`, which must outlive it.
    ARBO_Population(const AttributeScope& fullScope, const DataRows& trainingRows,
                    const ARBO_PopulationSettings& settings, arbo::rng::Generator& generator);
    ARBO_Population(const AttributeScope&, DataRows&&, const ARBO_PopulationSettings&, arbo::rng::Generator&) = delete;
    ARBO_Population(const AttributeScope& fullScope, const DataRows& trainingRows, std::int32_t maxTreeSize,
                    std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate, float crossoverRate,
                    bool rejectWorseGeneration, std::int32_t parentSelectionType, std::int32_t adultSelectionType,
                    bool printToConsole, bool printPopulation, bool writePlotData, std::string plotFile,
                    std::int32_t tournamentSize, float epsilon, float spiceRatio, arbo::rng::Generator& generator);
    ARBO_Population(const ARBO_Population&) = delete;
    ARBO_Population& operator=(const ARBO_Population&) = delete;
    virtual ~ARBO_Population();

    // One generation. With writePlotData, a plot file that cannot be written throws
    // ARBO_WriteError naming it; the file on disk keeps the lines of the generations before.
    // A generation that throws (that, or memory) leaves the population, and the generator, as
    // they were before it: the next call runs it again.
    virtual void do_evolution_cycle();
    // The same, with a failure handed back as its one line instead of thrown.
    arbo::Outcome tryEvolutionCycle();
    // Whether a failed generation is undone (so by default). A caller that gives a population
    // up when a generation fails (a run of the command line, a task) may say no: the trees adult
    // selection drops are then freed at once instead of packed, and a failed generation leaves
    // a population fit only to be destroyed.
    void setUndoable(bool undoable) { undoable_ = undoable; }
    // Flushes the plot data written so far to the disk (the end of a run); "" or the one-line reason.
    std::string syncPlotData() { return plotLines_.sync(); }
    // Recomputes the statistics above from the adults.
    void refreshStatistics();
    // Formats the latest statistics and best adult: the console text (print, with every adult
    // when printPopulation), the plot data line (plot) and the report (when buildReport).
    void giveGenerationInfoOutput(bool print, bool printPopulation, bool plot);
    // Re-classes the end nodes of the best adult's tree that no training row reaches, by the
    // k nearest training rows to the value combination on the node's path.
    void doPostCycleEndNodeOptimizations(std::int32_t k, bool verbose);
    // The next window of partSize rows, wrapping around.
    DataRows getTrainingSetPart(const DataRows& rows);
    double measurePopulationDiversity(float, float) { return 0.0; }
    static bool compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b);

    // The settings the run goes by: those it was built with, kept whole, as settings() keeps
    // them (a population size of at least 2, printing when the population is printed).
    const ARBO_PopulationSettings& settings() const { return settings_; }
    // Another settings value for the generations from the next on (the automatic run's switch
    // to a wider search, another plot file). Generations, training share and kind belong to the
    // caller and are kept as given.
    void setSettings(const ARBO_PopulationSettings& settings);

    // The generator the run draws from.
    arbo::rng::Generator& generator() const { return generator_; }

    // A fresh individual (no tree yet) sharing the population's one copy of the scope.
    std::unique_ptr<ARBO_TreeCreature> newIndividual() const;

    // Offspring that the next selection may drop (any but full replacement; with incremental
    // scoring) are bred unbuilt (ARBO_DeferredChild) and built when they are kept: their trees
    // are none until then. They refer to the adults they were bred from, so the population
    // builds them before it drops or edits those adults; a caller that reads the offspring's
    // trees, or drops or edits adults, builds them first. Off, every child is built as it is
    // bred (the plain form, which the tests compare with).
    void buildDeferredOffspring();
    void setDeferredBuilding(bool on) { deferBuilding_ = on; }

    // Points the population at other training rows (the variants split their own copies).
    void setTrainingRows(const DataRows& rows);
    void setTrainingRows(DataRows&&) = delete;
    const ARBO_RowBitsets& trainingBitsets() const { return *trainingBits_; }

protected:
    // What the kind insists on, whatever the settings say (the validation-set kinds reject
    // worse generations).
    virtual void keepKindRules(ARBO_PopulationSettings&) const {}


private:
    // What a generation may change, as it was before: restore() puts it back.
    struct Checkpoint;
    Checkpoint checkpoint() const;
    void restore(const Checkpoint& before);
    // The generation itself, from adult selection to the output.
    void evolutionCycle();

    ARBO_PopulationSettings settings_;
    arbo::rng::Generator& generator_;
    std::unique_ptr<ARBO_RowBitsets> trainingBits_;
    std::unique_ptr<ARBO_ScoringPool> scoringPool_;  // made at the first generation that needs it
    Individuals dropped_;  // not kept by adult selection: freed once the generation has succeeded
    bool undoable_ = true;
    bool deferBuilding_ = true;
    // Whether this generation's children may be deferred.
    bool deferBuilding() const;
    // The pool when it has more than one thread.
    ARBO_ScoringPool* threadedPool() const {
        return scoringPool_ && scoringPool_->threads() > 1 ? scoringPool_.get() : nullptr;
    }
    ARBO_CompactIndividuals leavers_;  // the trees of dropped_, packed until then
    ARBO_SharedScope individualScope_;  // attributeScope without the class, shared by individuals
    ARBO_AppendedLines plotLines_;  // the plot lines written to plotFile
    // The generation's plot line, from the adults' statistics.
    std::string plotLine(const ARBO_GenerationStatistics& s) const;
};

// The settings that the positional constructors' arguments stand for (the rest at their defaults).
ARBO_PopulationSettings ARBO_positionalSettings(std::int32_t maxTreeSize, std::int32_t populationSize,
                                                std::int32_t sizeWeight, float mutationRate, float crossoverRate,
                                                bool rejectWorseGeneration, std::int32_t parentSelectionType,
                                                std::int32_t adultSelectionType, bool printToConsole,
                                                bool printPopulation, bool writePlotData, std::string plotFile,
                                                std::int32_t tournamentSize, float epsilon, float spiceRatio);
