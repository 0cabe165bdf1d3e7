#include "engine/evolution/ARBO_Population.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/evolution/ARBO_AdultSelection.hpp"
#include "engine/evolution/ARBO_Breeder.hpp"
#include "engine/evolution/ARBO_ParentSelection.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_Cores.hpp"
#include "engine/util/ARBO_Random.hpp"

ARBO_PopulationSettings ARBO_positionalSettings(std::int32_t maxTreeSize, std::int32_t populationSize,
                                                std::int32_t sizeWeight, float mutationRate, float crossoverRate,
                                                bool rejectWorseGeneration, std::int32_t parentSelectionType,
                                                std::int32_t adultSelectionType, bool printToConsole,
                                                bool printPopulation, bool writePlotData, std::string plotFile,
                                                std::int32_t tournamentSize, float epsilon, float spiceRatio) {
    ARBO_PopulationSettings s;
    s.maxTreeSize = maxTreeSize;
    s.populationSize = populationSize;
    s.sizeWeight = sizeWeight;
    s.mutationRate = mutationRate;
    s.crossoverRate = crossoverRate;
    s.rejectWorseGeneration = rejectWorseGeneration;
    s.parentSelection = parentSelectionType;
    s.adultSelection = adultSelectionType;
    s.printToConsole = printToConsole;
    s.printPopulation = printPopulation;
    s.writePlotData = writePlotData;
    s.plotFile = std::move(plotFile);
    s.tournamentSize = tournamentSize;
    s.epsilon = epsilon;
    s.spiceRatio = spiceRatio;
    return s;
}

ARBO_Population::ARBO_Population(const AttributeScope& fullScope, const DataRows& rows, std::int32_t maxTreeSize_,
                                 std::int32_t populationSize_, std::int32_t sizeWeight_, float mutationRate_,
                                 float crossoverRate_, bool rejectWorseGeneration_, std::int32_t parentSelectionType_,
                                 std::int32_t adultSelectionType_, bool printToConsole_, bool printPopulation_,
                                 bool writePlotData_, std::string plotFile_, std::int32_t tournamentSize_,
                                 float epsilon_, float spiceRatio_, arbo::rng::Generator& generator)
    : ARBO_Population(fullScope, rows,
                      ARBO_positionalSettings(maxTreeSize_, populationSize_, sizeWeight_, mutationRate_,
                                              crossoverRate_, rejectWorseGeneration_, parentSelectionType_,
                                              adultSelectionType_, printToConsole_, printPopulation_, writePlotData_,
                                              std::move(plotFile_), tournamentSize_, epsilon_, spiceRatio_),
                      generator) {}

ARBO_Population::ARBO_Population(const AttributeScope& fullScope, const DataRows& rows,
                                 const ARBO_PopulationSettings& s, arbo::rng::Generator& generator)
    : trainingRows(&rows),
      attributeScope(fullScope),
      settings_(s),
      generator_(generator),
      trainingBits_(std::make_unique<ARBO_RowBitsets>(rows)),
      individualScope_(fullScope.empty() ? AttributeScope{} : AttributeScope(fullScope.begin(), fullScope.end() - 1)) {
    setSettings(s);
    // A size below 2 still makes two individuals, so that selection always has a pair to pick.
    for (std::int32_t i = 0; i < settings_.populationSize; ++i) {
        auto individual = newIndividual();
        individual->createRandomTree(generator_);
        individual->assignFitness(*trainingBits_, settings_.sizeWeight);
        offspring.push_back(std::move(individual));
    }
    bestOfGeneration = ARBO_firstFittest(offspring);
    bestAdult = bestOfGeneration;
}

ARBO_Population::~ARBO_Population() = default;

void ARBO_Population::setSettings(const ARBO_PopulationSettings& s) {
    ARBO_PopulationSettings kept = s;
    kept.populationSize = std::max(2, s.populationSize);
    kept.printToConsole = s.printToConsole || s.printPopulation;
    keepKindRules(kept);
    settings_ = std::move(kept);
}

std::unique_ptr<ARBO_TreeCreature> ARBO_Population::newIndividual() const {
    return std::make_unique<ARBO_TreeCreature>(individualScope_, attributeScope.empty() ? 0 : attributeScope.back());
}

void ARBO_Population::setTrainingRows(const DataRows& rows) {
    buildDeferredOffspring();  // scored on the rows they were bred on
    trainingRows = &rows;
    trainingBits_ = std::make_unique<ARBO_RowBitsets>(rows);
}

bool ARBO_Population::compareFitness(const ARBO_TreeCreature* a, const ARBO_TreeCreature* b) {
    return a->fitness > b->fitness;
}

namespace {
// Tree nodes times 64-row words, summed over the offspring: below this much a generation scores
// in about a millisecond, and handing it to threads gained nothing measurable (car's default run
// stays below it; nursery's large trees pass it).
constexpr double kThreadedScoringWork = 2.0e6;

int scoringThreadsFor(const Individuals& offspring, std::size_t words) {
    if (offspring.size() < 16) return 1;
    double work = 0.0;
    for (const auto& child : offspring) work += child->tree ? static_cast<double>(child->tree->size) : 0.0;
    if (work * static_cast<double>(words) < kThreadedScoringWork) return 1;
    const unsigned hw = arbo::idleCores();
    return static_cast<int>(std::clamp<unsigned>(hw, 1, 8));
}
// Adults' nodes summed: from this many on, a generation is bred on several threads (copying a
// node costs some nanoseconds, handing out a child some microseconds).
constexpr double kThreadedBreedingNodes = 20000.0;

// Threads to breed with: 1 breeds on this thread alone.
int breedingThreadsFor(const Individuals& adults, int setting, std::size_t words) {
    if (setting >= 1) return setting;
    double nodes = 0.0;
    for (const auto& adult : adults) nodes += adult->tree ? adult->tree->size : 0;
    const unsigned hw = arbo::idleCores();
    if (hw < 2) return 1;
    // Small trees on many rows: the scoring alone pays for the threads.
    if (nodes < kThreadedBreedingNodes) return scoringThreadsFor(adults, words);
    // One thread draws a child's plan in a few microseconds; making it takes two or three times
    // that, more with many rows to score. Past that the threads only wait: car (22 words of
    // rows) ran as fast on 4 threads as on 8 with half the processor time, nursery (162) 8 %
    // faster on 8.
    return static_cast<int>(std::clamp<unsigned>(hw, 2, words >= 64 ? 8 : 4));
}
}  // namespace

struct ARBO_Population::Checkpoint {
    std::vector<ARBO_TreeCreature*> adults, offspring;
    ARBO_TreeCreature* bestOfGeneration;
    ARBO_TreeCreature* bestAdult;
    std::int32_t generation, mutationsPerformed;
    double sdFitness, avgFitness, diversity, avgTreeSize, sdTreeSize, avgAccuracy, sdAccuracy;
    arbo::rng::Generator generator;
};

ARBO_Population::Checkpoint ARBO_Population::checkpoint() const {
    Checkpoint c{{}, {}, bestOfGeneration, bestAdult, generation, mutationsPerformed, sdFitness, avgFitness,
                 diversity, avgTreeSize, sdTreeSize, avgAccuracy, sdAccuracy, generator_};
    c.adults.reserve(adults.size());
    for (const auto& a : adults) c.adults.push_back(a.get());
    c.offspring.reserve(offspring.size());
    for (const auto& o : offspring) c.offspring.push_back(o.get());
    return c;
}

void ARBO_Population::restore(const Checkpoint& before) {
    // Every individual of before the generation is still owned somewhere: among the adults, or
    // among those adult selection dropped (kept, their trees packed, until the generation
    // succeeds). The rest (new children, spice) go first, so that their memory serves the
    // unpacked trees.
    std::unordered_map<ARBO_TreeCreature*, std::unique_ptr<ARBO_TreeCreature>> owned;
    for (Individuals* from : {&adults, &offspring, &dropped_})
        for (auto& individual : *from)
            if (individual) {
                ARBO_unbuild(*individual);  // a child kept this generation was not built before it
                ARBO_TreeCreature* key = individual.get();
                owned.emplace(key, std::move(individual));
            }
    const auto take = [&](const std::vector<ARBO_TreeCreature*>& order) {
        Individuals back;
        back.reserve(order.size());
        for (ARBO_TreeCreature* i : order) back.push_back(std::move(owned.at(i)));
        return back;
    };
    adults = take(before.adults);
    offspring = take(before.offspring);
    leavers_.forget([&owned](ARBO_TreeCreature* individual) {
        const auto found = owned.find(individual);
        return found != owned.end() && found->second != nullptr;
    });
    owned.clear();
    leavers_.unpack();
    dropped_.clear();
    bestOfGeneration = before.bestOfGeneration;
    bestAdult = before.bestAdult;
    generation = before.generation;
    mutationsPerformed = before.mutationsPerformed;
    sdFitness = before.sdFitness;
    avgFitness = before.avgFitness;
    diversity = before.diversity;
    avgTreeSize = before.avgTreeSize;
    sdTreeSize = before.sdTreeSize;
    avgAccuracy = before.avgAccuracy;
    sdAccuracy = before.sdAccuracy;
    generator_ = before.generator;
}

void ARBO_Population::do_evolution_cycle() {
    std::optional<Checkpoint> before;
    if (undoable_) before = checkpoint();
    try {
        evolutionCycle();
    } catch (...) {
        if (before) restore(*before);
        dropped_.clear();
        throw;
    }
    // The children built this generation need their plans no more.
    for (const auto& adult : adults)
        if (adult->tree) adult->deferred.reset();
    leavers_.clear();
    dropped_.clear();
}

arbo::Outcome ARBO_Population::tryEvolutionCycle() {
    try {
        do_evolution_cycle();
    } catch (const ARBO_WriteError& e) {
        return arbo::Failure{e.what()};
    } catch (const std::exception& e) {
        return arbo::Failure{std::string("generation stopped: ") + e.what()};
    }
    return {};
}

void ARBO_Population::evolutionCycle() {
    // Room for every individual and the spice, so that a failing selection can hand them all
    // over without a longer list.
    dropped_.reserve(2 * (adults.size() + offspring.size()));
    // 1. Rejection of a generation whose best is worse than the best adult, or adult selection.
    if (settings_.rejectWorseGeneration && bestOfGeneration != nullptr && bestAdult != nullptr &&
        !(bestOfGeneration->fitness >= bestAdult->fitness)) {
        bestOfGeneration = bestAdult;
        for (auto& child : offspring) dropped_.push_back(std::move(child));
        offspring.clear();
    } else {
        switch (settings_.adultSelection) {
            case ARBO_AdultSelectionCode::fullReplacement:
                adults = ARBO_AdultSelection::full_generational_replacement(std::move(offspring), std::move(adults),
                                                                             &dropped_);
                bestAdult = bestOfGeneration;
                break;
            case ARBO_AdultSelectionCode::overProduction:
                adults = ARBO_AdultSelection::overproduction(std::move(offspring), std::move(adults), settings_.populationSize,
                                                             &dropped_);
                bestAdult = bestOfGeneration;
                break;
            case ARBO_AdultSelectionCode::mixingWithSpice:
                adults = ARBO_AdultSelection::generational_mixing_add_spice(std::move(offspring), std::move(adults),
                                                                            settings_.spiceRatio, attributeScope, *trainingBits_,
                                                                            settings_.sizeWeight, generator_, &dropped_);
                bestAdult = adults.empty() ? nullptr : adults.front().get();
                break;
            default:
                adults = ARBO_AdultSelection::generational_mixing(std::move(offspring), std::move(adults), &dropped_);
                bestAdult = adults.empty() ? nullptr : adults.front().get();
                break;
        }
        offspring = Individuals();
    }
    // The kept children are built while their parents are still there.
    ARBO_buildDeferred(adults, *trainingBits_, threadedPool(), undoable_);
    // The leavers' trees go now: packed until the generation has succeeded (on the breeding
    // threads, when there are), or freed for good when it need not be undone. Freeing is done
    // here alone: a tree in its block goes without reading its nodes, and frees spread over the
    // threads only met in the allocator (a car run spent three times as long freeing so).
    if (undoable_) leavers_.pack(dropped_, threadedPool());
    else dropped_.clear();

    // 2. Breeding (ARBO_Breeder): the same offspring on any number of threads.
    const std::size_t target = static_cast<std::size_t>(settings_.populationSize) * (settings_.adultSelection == ARBO_AdultSelectionCode::overProduction ? 2 : 1);
    if (!adults.empty() && offspring.size() < target) {
        const int threads = breedingThreadsFor(adults, settings_.scoringThreads, trainingBits_->words());
        if (threads > 1 && (!scoringPool_ || scoringPool_->threads() != threads))
            scoringPool_ = std::make_unique<ARBO_ScoringPool>(threads);
        ARBO_Offspring bred = ARBO_breed({adults, settings_, avgFitness, sdFitness, attributeScope, individualScope_,
                                          *trainingBits_, target - offspring.size(),
                                          deferBuilding()},
                                         generator_, threads > 1 ? scoringPool_.get() : nullptr);
        mutationsPerformed += bred.mutations;
        if (offspring.empty()) offspring = std::move(bred.children);
        else
            for (auto& child : bred.children) offspring.push_back(std::move(child));
    }

    // 3. The first of the strictly fittest is the best of the generation.
    if (!offspring.empty()) bestOfGeneration = ARBO_firstFittest(offspring);

    refreshStatistics();
    giveGenerationInfoOutput(settings_.printToConsole, settings_.printPopulation, settings_.writePlotData);
    mutationsPerformed = 0;
    ++generation;
}

ARBO_GenerationStatistics ARBO_generationStatistics(const Individuals& adults) {
    ARBO_GenerationStatistics s;
    const double n = static_cast<double>(adults.size());
    double sumFitness = 0.0, sumSize = 0.0, sumAccuracy = 0.0;
    for (const auto& a : adults) {
        sumFitness += static_cast<double>(a->fitness);
        sumSize += a->tree->size;
        sumAccuracy += a->accuracy;
    }
    s.avgFitness = sumFitness / n;
    s.avgTreeSize = sumSize / n;
    s.avgAccuracy = sumAccuracy / n;
    double devFitness = 0.0, devSize = 0.0, devAccuracy = 0.0;
    for (const auto& a : adults) {
        const double f = static_cast<double>(a->fitness) - s.avgFitness;
        const double z = a->tree->size - s.avgTreeSize;
        const double c = a->accuracy - s.avgAccuracy;
        devFitness += f * f;
        devSize += z * z;
        devAccuracy += c * c;
    }
    const auto floored = [](double sd) { return sd >= 0.001 ? sd : 0.001; };
    s.sdFitness = floored(std::sqrt(devFitness / n));
    s.sdTreeSize = floored(std::sqrt(devSize / n));
    s.sdAccuracy = floored(std::sqrt(devAccuracy / n));
    return s;
}

void ARBO_Population::refreshStatistics() {
    const ARBO_GenerationStatistics s = ARBO_generationStatistics(adults);
    avgFitness = s.avgFitness;
    sdFitness = s.sdFitness;
    avgTreeSize = s.avgTreeSize;
    sdTreeSize = s.sdTreeSize;
    avgAccuracy = s.avgAccuracy;
    sdAccuracy = s.sdAccuracy;
}

namespace {
// A stream's text; a stream that ran out of memory sets its bad bit instead of throwing, and
// would hand back a cut text.
std::string wholeText(const std::ostringstream& stream) {
    if (!stream) throw std::bad_alloc();
    return stream.str();
}
}  // namespace

std::string ARBO_Population::plotLine(const ARBO_GenerationStatistics& s) const {
    std::ostringstream line;
    line << generation << " " << bestAdult->fitness << " " << s.avgFitness << " " << s.sdFitness << " " << diversity
         << " " << bestAdult->tree->size << " " << s.avgTreeSize << " " << s.sdTreeSize << " " << bestAdult->accuracy
         << " " << s.avgAccuracy << " " << s.sdAccuracy << "\n";
    return wholeText(line);
}

void ARBO_Population::giveGenerationInfoOutput(bool print, bool printPop, bool plot) {
    if (!(print || plot || buildReport)) return;
    diversity = 0.0;
    const std::size_t R = trainingRows->size();
    const bool bestRooted = bestAdult != nullptr && bestAdult->tree && bestAdult->tree->root;

    // Every text is made before any goes out, so that running out of memory on one leaves none
    // written: a generation undone leaves no plot line behind.
    std::ostringstream statsStream;
    statsStream << "Generation number " << (generation + 1) << "\n"
                << "Average fitness=" << avgFitness << " SD=" << sdFitness << "\n"
                << "Average tree size=" << avgTreeSize << " SD=" << sdTreeSize << "\n"
                << "Average classification accuracy=" << avgAccuracy << "/" << R << " SD=" << sdAccuracy << "\n"
                << "Mutations performed=" << mutationsPerformed << "\n";
    const std::string stats = wholeText(statsStream);

    std::string consoleText, plotText, reportText;
    if (print) {
        std::ostringstream out;
        out << "\n" << stats;
        if (bestRooted)
            out << "Best phenotype: [" << static_cast<const void*>(bestAdult) << "] " << bestAdult->to_string() << "\n";
        else
            out << "Best phenotype: [NULL] " << "\n";
        if (printPop) {
            out << "Phenotype population:\n";
            for (std::size_t i = 0; i < adults.size(); ++i)
                out << i << " [" << static_cast<const void*>(adults[i].get()) << "]: " << adults[i]->to_string()
                    << "\n";
        }
        consoleText = wholeText(out);
    }
    const bool plotting = plot && bestRooted && !settings_.plotFile.empty();
    if (plotting) plotText = plotLine({avgFitness, sdFitness, avgTreeSize, sdTreeSize, avgAccuracy, sdAccuracy});
    if (buildReport && bestRooted) {
        std::ostringstream text;
        text << stats << "Best phenotype: [" << static_cast<const void*>(bestAdult) << "]\n"
             << bestAdult->to_string() << "\n";
        reportText = wholeText(text);
    }

    if (print) *console << consoleText;
    if (plotting) {
        // One whole line appended (a pointer at another file starts it over); a failed write
        // stops the run instead of losing lines silently.
        const std::string error = plotLines_.append(settings_.plotFile, plotText);
        if (!error.empty()) throw ARBO_WriteError(error);
    }
    if (buildReport && bestRooted) report.swap(reportText);
}

bool ARBO_Population::deferBuilding() const {
    // A kept child is scored twice, from its plan and once built: worth it where building costs
    // more than scoring (the parents' memos spare most of it) and selection may drop children.
    return deferBuilding_ && settings_.incrementalScoring &&
           settings_.adultSelection != ARBO_AdultSelectionCode::fullReplacement;
}

void ARBO_Population::buildDeferredOffspring() {
    if (trainingBits_) ARBO_buildDeferred(offspring, *trainingBits_, threadedPool());
}

void ARBO_Population::doPostCycleEndNodeOptimizations(std::int32_t k, bool verbose) {
    buildDeferredOffspring();  // the best adult is about to change
    int count = 0;
    if (bestAdult != nullptr && bestAdult->tree && bestAdult->tree->root) {
        bestAdult->determineEndNodeAccuraciesAndTreeTraffic(*trainingRows);
        ARBO_KNearestClassifier neighbours(*trainingRows);
        const std::size_t attributes = attributeScope.empty() ? 0 : attributeScope.size() - 1;
        Instance probe(attributes);
        std::map<std::int32_t, std::uint32_t> path;
        ARBO_DecisionTree& tree = *bestAdult->tree;
        tree.forgetScoring();
        for (ARBO_TreeIterator it = tree.begin(); it != tree.end(); ++it) {
            ARBO_TreeNode* e = it.current;
            if (!e->isEndNode || e->traffic != 0) continue;
            std::ostringstream line;
            if (verbose) line << "postOptimizations: [" << static_cast<const void*>(e) << "] " << e->value;
            path.clear();
            for (const ARBO_TreeNode* node = e; !node->isRoot && node->parent != nullptr; node = node->parent)
                path[node->parent->value] = static_cast<std::uint32_t>(node->branchIndex);
            for (std::size_t i = 0; i < attributes; ++i) {
                auto found = path.find(static_cast<std::int32_t>(i));
                // A code no row carries: the attribute's value count.
                probe[i] = found != path.end() ? found->second : static_cast<std::uint32_t>(attributeScope[i]);
            }
            e->value = neighbours.classify(probe, k, false, false);
            if (verbose) {
                line << " -> " << e->value << "\n";
                arbo::messages::write(line.str());
            }
            ++count;
        }
    }
    if (verbose) arbo::messages::write("postOptimizations: looked at " + std::to_string(count) + " end nodes in total.\n");
}

DataRows ARBO_Population::getTrainingSetPart(const DataRows& rows) {
    const auto N = static_cast<std::int32_t>(rows.size());
    DataRows part;
    if (N == 0) return part;
    if (partOffset + partSize < N) {
        part.assign(rows.begin() + partOffset, rows.begin() + partOffset + partSize);
        partOffset += partSize;
    } else {
        part.assign(rows.begin() + std::min(partOffset, N), rows.end());
        const std::int32_t wrap = std::min(partOffset + partSize - N, N);
        part.insert(part.end(), rows.begin(), rows.begin() + wrap);
        partOffset = partOffset + partSize - N;
    }
    return part;
}
