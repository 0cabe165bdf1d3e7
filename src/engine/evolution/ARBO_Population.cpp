#include "engine/evolution/ARBO_Population.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "engine/baselines/ARBO_KNearestClassifier.hpp"
#include "engine/evolution/ARBO_AdultSelection.hpp"
#include "engine/evolution/ARBO_Breeding.hpp"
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
                                 float epsilon_, float spiceRatio_)
    : ARBO_Population(fullScope, rows,
                      ARBO_positionalSettings(maxTreeSize_, populationSize_, sizeWeight_, mutationRate_,
                                              crossoverRate_, rejectWorseGeneration_, parentSelectionType_,
                                              adultSelectionType_, printToConsole_, printPopulation_, writePlotData_,
                                              std::move(plotFile_), tournamentSize_, epsilon_, spiceRatio_)) {}

ARBO_Population::ARBO_Population(const AttributeScope& fullScope, const DataRows& rows,
                                 const ARBO_PopulationSettings& s)
    : trainingRows(&rows),
      attributeScope(fullScope),
      maxTreeSize(s.maxTreeSize),
      limitTreeSize(s.maxTreeSize > 0),
      populationSize(std::max(2, s.populationSize)),
      sizeWeight(s.sizeWeight),
      rejectWorseGeneration(s.rejectWorseGeneration),
      parentSelectionType(s.parentSelection),
      adultSelectionType(s.adultSelection),
      tournamentSize(s.tournamentSize),
      mutationRate(s.mutationRate),
      crossoverRate(s.crossoverRate),
      epsilon(s.epsilon),
      spiceRatio(s.spiceRatio),
      printToConsole(s.printToConsole || s.printPopulation),
      printPopulation(s.printPopulation),
      writePlotData(s.writePlotData),
      plotFile(s.plotFile),
      scoringThreads(s.scoringThreads),
      incrementalScoring(s.incrementalScoring),
      trainingBits_(std::make_unique<ARBO_RowBitsets>(rows)),
      individualScope_(fullScope.empty() ? AttributeScope{} : AttributeScope(fullScope.begin(), fullScope.end() - 1)) {
    // A size below 2 still makes two individuals, so that selection always has a pair to pick.
    for (std::int32_t i = 0; i < populationSize; ++i) {
        auto individual = newIndividual();
        individual->createRandomTree();
        individual->assignFitness(*trainingBits_, sizeWeight);
        offspring.push_back(std::move(individual));
    }
    bestOfGeneration = ARBO_firstFittest(offspring);
    bestAdult = bestOfGeneration;
}

ARBO_Population::~ARBO_Population() = default;

std::unique_ptr<ARBO_TreeCreature> ARBO_Population::newIndividual() const {
    return std::make_unique<ARBO_TreeCreature>(individualScope_, attributeScope.empty() ? 0 : attributeScope.back());
}

void ARBO_Population::setTrainingRows(const DataRows& rows) {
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
// Adults' nodes summed: from this many on, a generation is bred in two steps on several threads
// (copying a node costs some nanoseconds, handing out a child some microseconds).
constexpr double kTwoStepBreedingNodes = 20000.0;

// Whether every adult can be bred from its shape (its nodeList holds every node), and their
// nodes summed.
std::pair<bool, double> shapeable(const Individuals& adults) {
    double nodes = 0.0;
    for (const auto& adult : adults) {
        if (!adult->tree || !adult->tree->root || !adult->tree->listsEveryNode()) return {false, 0.0};
        nodes += adult->tree->size;
    }
    return {!adults.empty(), nodes};
}

// A moment's wait in a spin loop, easy on the core and on its twin.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Threads to breed with: 1 breeds child by child on this thread.
int breedingThreadsFor(const Individuals& adults, int setting, std::size_t words) {
    if (setting == 1) return 1;
    const auto [ok, nodes] = shapeable(adults);
    if (!ok) return 1;
    if (setting > 1) return setting;
    const unsigned hw = arbo::idleCores();
    if (hw < 2 || nodes < kTwoStepBreedingNodes) return 1;
    // One thread draws a child's plan in a few microseconds; making it takes two or three times
    // that, more with many rows to score. Past that the threads only wait: car (22 words of
    // rows) ran as fast on 4 threads as on 8 with half the processor time, nursery (162) 8 %
    // faster on 8.
    return static_cast<int>(std::clamp<unsigned>(hw, 2, words >= 64 ? 8 : 4));
}
}  // namespace

void ARBO_Population::scoreOffspring() {
    const int threads = scoringThreads > 0 ? scoringThreads : scoringThreadsFor(offspring, trainingBits_->words());
    if (threads <= 1 || offspring.size() < 2) {
        for (auto& child : offspring) child->assignFitness(*trainingBits_, sizeWeight);
        return;
    }
    if (!scoringPool_ || scoringPool_->threads() != threads) scoringPool_ = std::make_unique<ARBO_ScoringPool>(threads);
    scoringPool_->run(offspring.size(), [this](std::size_t i) { offspring[i]->assignFitness(*trainingBits_, sizeWeight); });
}

void ARBO_Population::do_evolution_cycle() {
    // 1. Rejection of a generation whose best is worse than the best adult, or adult selection.
    if (rejectWorseGeneration && bestOfGeneration != nullptr && bestAdult != nullptr &&
        !(bestOfGeneration->fitness >= bestAdult->fitness)) {
        bestOfGeneration = bestAdult;
        for (auto& child : offspring) dropped_.push_back(std::move(child));
        offspring.clear();
    } else {
        switch (adultSelectionType) {
            case ARBO_AdultSelectionCode::fullReplacement:
                adults = ARBO_AdultSelection::full_generational_replacement(std::move(offspring), std::move(adults),
                                                                             &dropped_);
                bestAdult = bestOfGeneration;
                break;
            case ARBO_AdultSelectionCode::overProduction:
                adults = ARBO_AdultSelection::overproduction(std::move(offspring), std::move(adults), populationSize,
                                                             &dropped_);
                bestAdult = bestOfGeneration;
                break;
            case ARBO_AdultSelectionCode::mixingWithSpice:
                adults = ARBO_AdultSelection::generational_mixing_add_spice(std::move(offspring), std::move(adults),
                                                                            spiceRatio, attributeScope, *trainingBits_,
                                                                            sizeWeight, &dropped_);
                bestAdult = adults.empty() ? nullptr : adults.front().get();
                break;
            default:
                adults = ARBO_AdultSelection::generational_mixing(std::move(offspring), std::move(adults), &dropped_);
                bestAdult = adults.empty() ? nullptr : adults.front().get();
                break;
        }
        offspring = Individuals();
    }

    // 2. Breeding. A generation that scores on this thread (judged by its parents' sizes) scores
    // each child as soon as it is made, while its nodes are still in the cache; scoring draws
    // nothing, so the draws and results are the same either way.
    const std::size_t target = static_cast<std::size_t>(populationSize) * (adultSelectionType == ARBO_AdultSelectionCode::overProduction ? 2 : 1);
    offspring.reserve(target + 1);
    const int breedingThreads = breedingThreadsFor(adults, scoringThreads, trainingBits_->words());
    plotWrittenEarly_ = false;
    if (breedingThreads > 1) {
        // The plot line depends on the adults alone: a thread writes it while the children are
        // made, and the generation's output reports how that went.
        const bool bestRooted = bestAdult != nullptr && bestAdult->tree && bestAdult->tree->root;
        const bool plotNow = writePlotData && bestRooted && !plotFile.empty();
        if (plotNow) {
            diversity = 0.0;
            addPlotLine(plotLine(ARBO_generationStatistics(adults)));
            plotWrittenEarly_ = true;
        }
        breedInTwoSteps(target, breedingThreads, plotNow);  // frees the dropped ones on its threads
    } else {
        dropped_.clear();
        const bool scoreAsBred =
            scoringThreads == 1 || (scoringThreads <= 0 && scoringThreadsFor(adults, trainingBits_->words()) <= 1);
        while (!adults.empty() && offspring.size() < target) {
            auto [child1, child2] = ARBO_TreeCreature::crossover(selectParents(), crossoverRate, attributeScope);
            mutationsPerformed += child1->mutate(mutationRate);
            mutationsPerformed += child2->mutate(mutationRate);
            if (limitTreeSize) {
                for (auto* child : {&child1, &child2}) {
                    if ((*child)->tree->size > maxTreeSize) {
                        *child = newIndividual();
                        (*child)->createRandomTree();
                    }
                }
            }
            if (!incrementalScoring) {
                child1->tree->forgetScoring();
                child2->tree->forgetScoring();
            }
            if (scoreAsBred) {
                child1->assignFitness(*trainingBits_, sizeWeight);
                child2->assignFitness(*trainingBits_, sizeWeight);
            }
            offspring.push_back(std::move(child1));
            offspring.push_back(std::move(child2));
        }
        if (!scoreAsBred) scoreOffspring();
    }

    // 3. The first of the strictly fittest is the best of the generation.
    if (!offspring.empty()) bestOfGeneration = ARBO_firstFittest(offspring);

    refreshStatistics();
    giveGenerationInfoOutput(printToConsole, printPopulation, writePlotData);
    mutationsPerformed = 0;
    ++generation;
}

std::pair<const ARBO_TreeCreature*, const ARBO_TreeCreature*> ARBO_Population::selectParents() {
    switch (parentSelectionType) {
        case ARBO_ParentSelectionCode::fitnessProportionate:
            return ARBO_ParentSelection::fitness_proportionate(adults);
        case ARBO_ParentSelectionCode::tournament:
            return ARBO_ParentSelection::tournament(adults, tournamentSize, static_cast<double>(epsilon));
        default:
            return ARBO_ParentSelection::sigma_scaling(adults, static_cast<float>(avgFitness),
                                                       static_cast<float>(sdFitness));
    }
}

void ARBO_Population::breedInTwoSteps(std::size_t target, int threads, bool writePlot) {
    if (!scoringPool_ || scoringPool_->threads() != threads) scoringPool_ = std::make_unique<ARBO_ScoringPool>(threads);
    // The adults' shapes, and where each adult's is: the one kept with its tree since it was
    // bred, or one read from the tree (the first time, or after an edit from outside).
    std::vector<ARBO_TreeShape> shapes(adults.size());
    std::unordered_map<const ARBO_TreeCreature*, std::size_t> shapeOf;
    std::vector<std::size_t> unshaped;
    for (std::size_t i = 0; i < adults.size(); ++i) {
        shapeOf.emplace(adults[i].get(), i);
        ARBO_DecisionTree& tree = *adults[i]->tree;
        shapes[i] = ARBO_TreeShape(tree.takeShape());
        if (shapes[i].size() != tree.size || shapes[i].tests() != tree.testNodeCount) unshaped.push_back(i);
    }
    scoringPool_->run(unshaped.size(), [&](std::size_t k) {
        const std::size_t i = unshaped[k];
        shapes[i] = ARBO_TreeShape(*adults[i]->tree);
    });

    // Step 1, here: each pair's parents, crossover positions and mutation draws, in the order
    // in which breeding child by child takes them (ARBO_TreeCreature::crossover, then mutate).
    // Step 2, on the other threads meanwhile: each child copied (one pass over its parents'
    // blocks), mutated by its recorded draws and scored, as soon as its plan is out; no child
    // depends on another. The individuals adult selection dropped are freed there first.
    struct Child {
        ARBO_TreeCreature* creature = nullptr;
        const ARBO_DecisionTree* base = nullptr;   // none: a fresh random tree, only scored
        const ARBO_DecisionTree* donor = nullptr;  // none: a copy of the base
        std::int32_t position = 0, donorPosition = 0;
        std::vector<int> draws;
        int mutations = 0;
        ARBO_TreeShape shape;  // after the mutation: kept with the child's tree
    };
    // Pairs until the target: the count is known before the first pair is drawn.
    const std::size_t count = adults.empty() || offspring.size() >= target ? 0 : (target - offspring.size() + 1) / 2 * 2;
    std::vector<Child> children(count);
    std::atomic<std::size_t> planned{0};
    std::atomic<bool> abandoned{false}, diverged{false};
    const std::size_t drops = dropped_.size();

    const auto plan = [&] {
        try {
            for (std::size_t k = 0; k < count; k += 2) {
                const auto parents = selectParents();
                const ARBO_TreeShape& shape1 = shapes[shapeOf.at(parents.first)];
                const ARBO_TreeShape& shape2 = shapes[shapeOf.at(parents.second)];
                std::unique_ptr<ARBO_TreeCreature> made[2] = {ARBO_TreeCreature::fresh(parents.first, attributeScope),
                                                              ARBO_TreeCreature::fresh(parents.second, attributeScope)};
                Child* pair = &children[k];
                pair[0].base = parents.first->tree.get();
                pair[1].base = parents.second->tree.get();
                ARBO_TreeShape shape[2];
                const double r = arbo::rng::uniform01();
                if (static_cast<double>(crossoverRate) > r) {
                    const std::int32_t pos1 = arbo::rng::indexBelow(shape1.size());
                    const std::int32_t pos2 = arbo::rng::indexBelow(shape2.size());
                    pair[0].donor = parents.second->tree.get();
                    pair[0].position = pos1;
                    pair[0].donorPosition = pos2;
                    pair[1].donor = parents.first->tree.get();
                    pair[1].position = pos2;
                    pair[1].donorPosition = pos1;
                    shape[0] = ARBO_TreeShape(shape1, pos1, shape2, pos2);
                    shape[1] = ARBO_TreeShape(shape2, pos2, shape1, pos1);
                } else {
                    shape[0] = shape1;
                    shape[1] = shape2;
                }
                for (int i = 0; i < 2; ++i) {
                    arbo::rng::Recording recording(pair[i].draws);
                    pair[i].mutations =
                        shape[i].mutate(mutationRate, made[i]->attributeScope.values(), made[i]->classCount);
                    mutationsPerformed += pair[i].mutations;
                }
                for (int i = 0; i < 2; ++i) {
                    if (limitTreeSize && shape[i].size() > maxTreeSize) {
                        made[i] = newIndividual();
                        made[i]->createRandomTree();
                        pair[i].base = nullptr;
                        pair[i].donor = nullptr;
                    }
                    pair[i].creature = made[i].get();
                    if (pair[i].base != nullptr) pair[i].shape = std::move(shape[i]);
                    offspring.push_back(std::move(made[i]));
                }
                planned.store(k + 2, std::memory_order_release);
            }
        } catch (...) {
            abandoned = true;
            planned.store(count, std::memory_order_release);
            throw;
        }
    };

    const std::size_t writes = writePlot ? 1 : 0;
    const auto breed = [&](std::size_t i) {
        if (i < writes) {
            plotEarlyError_ = ARBO_writeFileAtomically(plotFile, plotLines_);
            return;
        }
        i -= writes;
        if (i < drops) {
            dropped_[i].reset();
            return;
        }
        i -= drops;
        // Plans come every few microseconds: wait on the core a little, then let others run.
        for (int spins = 0; planned.load(std::memory_order_acquire) <= i; ++spins) {
            if (spins < 2000) pauseBriefly();
            else std::this_thread::yield();
        }
        if (abandoned) return;
        Child& c = children[i];
        ARBO_TreeCreature& child = *c.creature;
        if (c.base != nullptr) {
            child.tree = c.donor != nullptr
                             ? std::make_unique<ARBO_DecisionTree>(*c.base, c.position, *c.donor, c.donorPosition)
                             : std::make_unique<ARBO_DecisionTree>(ARBO_DecisionTree::KeepScoring{}, *c.base);
            // The replay checks itself: the same draws taken, the same count of mutations and
            // the same size as on the shape (the size chose whether the size limit drew). A
            // shape that went wrong stops the run; it cannot change it.
            arbo::rng::Replay replay(c.draws);
            int mutations = -1;
            try {
                mutations = child.mutate(mutationRate);
            } catch (const std::logic_error&) {
                // More draws than recorded.
            }
            if (!replay.matched() || mutations != c.mutations || child.tree->size != c.shape.size()) {
                diverged = true;
                return;
            }
        }
        if (!incrementalScoring) child.tree->forgetScoring();
        child.assignFitness(*trainingBits_, sizeWeight);
        if (c.base != nullptr) child.tree->keepShape(c.shape.release());
    };
    std::exception_ptr failure;  // the first task that threw (out of memory): rethrown here
    std::mutex failureLock;
    const auto work = [&](std::size_t i) {
        try {
            breed(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    scoringPool_->run(writes + drops + count, work, plan);
    dropped_.clear();
    if (failure) std::rethrow_exception(failure);
    for (std::size_t i = 0; i < adults.size(); ++i) adults[i]->tree->keepShape(shapes[i].release());
    if (diverged)
        throw std::logic_error("breeding: a child's mutation did not take the draws its shape took; the run is not reproducible");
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

std::string ARBO_Population::plotLine(const ARBO_GenerationStatistics& s) const {
    std::ostringstream line;
    line << generation << " " << bestAdult->fitness << " " << s.avgFitness << " " << s.sdFitness << " " << diversity
         << " " << bestAdult->tree->size << " " << s.avgTreeSize << " " << s.sdTreeSize << " " << bestAdult->accuracy
         << " " << s.avgAccuracy << " " << s.sdAccuracy << "\n";
    return line.str();
}

void ARBO_Population::addPlotLine(const std::string& line) {
    // A population pointed at another plot file continues there with its next line.
    if (plotFile != plotLinesFile_) {
        plotLines_.clear();
        plotLinesFile_ = plotFile;
    }
    plotLines_ += line;
}

void ARBO_Population::giveGenerationInfoOutput(bool print, bool printPop, bool plot) {
    if (!(print || plot || buildReport)) return;
    diversity = 0.0;
    const std::size_t R = trainingRows->size();
    const bool bestRooted = bestAdult != nullptr && bestAdult->tree && bestAdult->tree->root;

    std::ostringstream stats;
    stats << "Generation number " << (generation + 1) << "\n"
          << "Average fitness=" << avgFitness << " SD=" << sdFitness << "\n"
          << "Average tree size=" << avgTreeSize << " SD=" << sdTreeSize << "\n"
          << "Average classification accuracy=" << avgAccuracy << "/" << R << " SD=" << sdAccuracy << "\n"
          << "Mutations performed=" << mutationsPerformed << "\n";

    if (print) {
        std::ostringstream out;
        out << "\n" << stats.str();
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
        *console << out.str();
    }
    if (plot && bestRooted && !plotFile.empty()) {
        // The lines are kept and the file rewritten whole, so a reader or a crash never meets a
        // cut line, and a failed write stops the run instead of losing lines silently.
        std::string error;
        if (plotWrittenEarly_) {
            error = std::exchange(plotEarlyError_, {});
        } else {
            addPlotLine(plotLine({avgFitness, sdFitness, avgTreeSize, sdTreeSize, avgAccuracy, sdAccuracy}));
            error = ARBO_writeFileAtomically(plotFile, plotLines_);
        }
        plotWrittenEarly_ = false;
        if (!error.empty()) throw ARBO_WriteError(error);
    }
    if (buildReport && bestRooted) {
        std::ostringstream text;
        text << stats.str() << "Best phenotype: [" << static_cast<const void*>(bestAdult) << "]\n"
             << bestAdult->to_string() << "\n";
        report = text.str();
    }
}

void ARBO_Population::doPostCycleEndNodeOptimizations(std::int32_t k, bool verbose) {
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
