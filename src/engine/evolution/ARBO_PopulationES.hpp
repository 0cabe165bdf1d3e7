#pragma once
// Populations that hold back the last quarter of the given rows as a validation set. After each
// generation they measure the best adult on it and keep a deep copy of the adults of the last
// generation that did not get worse there, so that a run can go back to them. The variants
// differ only in what a worse generation leads to.
#include <cstdint>
#include <string>

#include "engine/evolution/ARBO_Individuals.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/util/ARBO_Types.hpp"

// The validation machinery shared by ARBO_PopulationES, ES1, ES2 and ES3.
class ARBO_ValidationSetPopulation : public ARBO_Population {
public:
    double previousValidationAccuracy = 0.0;  // the reference before the latest measurement
    double validationAccuracy = 0.0;          // best measurement so far; never decreases
    double lastValidationAccuracy = 0.0;      // the latest measurement
    Individuals savedAdults;                  // snapshot: copies of the last adults not worse
    ARBO_TreeCreature* savedBestAdult = nullptr;  // not owned: the copy of the then best adult
    std::int32_t adjustmentCount = 0;
    DataRows validationRows;                  // rows [0.75 N, N) of the given rows
    DataRows trainingPart;                    // rows [0, 0.75 N); trainingRows points here

    // The base scores the initial individuals on all given rows and picks the best among them;
    // they are then rescored on the training part, the best kept as chosen. Worse generations
    // are always rejected. The caller's rows are copied, not kept.
    ARBO_ValidationSetPopulation(const AttributeScope& fullScope, const DataRows& rows,
                                 const ARBO_PopulationSettings& settings, arbo::rng::Generator& generator);
    ARBO_ValidationSetPopulation(const AttributeScope& fullScope, const DataRows& rows, std::int32_t maxTreeSize,
                                 std::int32_t populationSize, std::int32_t sizeWeight, float mutationRate,
                                 float crossoverRate, bool rejectWorseGeneration, std::int32_t parentSelectionType,
                                 std::int32_t adultSelectionType, bool printToConsole, bool printPopulation,
                                 bool writePlotData, std::string plotFile, std::int32_t tournamentSize, float epsilon,
                                 float spiceRatio, arbo::rng::Generator& generator);

    // One base generation, then the validation measurement and the variant's reaction.
    void do_evolution_cycle() override;
    // Share of the validation rows the best adult classifies correctly (single precision);
    // not a number without validation rows.
    double calculateValidationSetAccuracy() const;
    // Puts copies of the snapshot in place of the adults when the variant calls for it; true if
    // it did. Without a snapshot nothing changes and the result is false.
    bool doPostCycle_rollBackCheck();
    // Copies of rows [from N, to N); empty for fractions outside 0 <= from < 1, 0 < to <= 1.
    static DataRows getNewDataSubset(const DataRows& rows, double from, double to);

protected:
    void keepKindRules(ARBO_PopulationSettings& settings) const override;
    virtual void onGenerationNotWorse() = 0;
    virtual void onGenerationWorse() = 0;
    virtual bool rollBackWanted() const = 0;
    // Replaces the adults by copies of the snapshot, the best adult by the copy of the saved
    // one; the offspring stay. False (and no change) without a snapshot.
    bool restoreSnapshot();

private:
    void takeSnapshot();
};

// Rolls back only when asked at the end of a run, after a generation that got worse.
class ARBO_PopulationES : public ARBO_ValidationSetPopulation {
public:
    bool rollBackPending = false;

    using ARBO_ValidationSetPopulation::ARBO_ValidationSetPopulation;

protected:
    void onGenerationNotWorse() override;
    void onGenerationWorse() override;
    bool rollBackWanted() const override;
};
