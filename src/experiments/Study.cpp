/*
 * Runs a study as independent tasks, one for every data set, variant, repetition and fold, and
 * turns their results into tables, curves and trees. Building a StudyPlan lists the tasks,
 * compares the files on disk with what the study now asks for, and fixes the folds. runStudyTasks
 * then executes the chosen tasks, each leaving one file. The functions for rows, CSV, curves and
 * trees read those files back through load, so they need the tasks they touch finished first.
 * Seeds and file names are hashes of names and settings, which lets separate processes share the
 * work without talking to each other.
 */
#include "experiments/Study.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/baselines/ARBO_TreePruner.hpp"
#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/tree/ARBO_SavedTree.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_Cores.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "experiments/ExperimentPlan.hpp"
#include "experiments/ExperimentReport.hpp"
#include "experiments/PlanInternals.hpp"
#include "experiments/TaskRunner.hpp"
#include "facade/ARBO_RunOptions.hpp"

namespace arbo::experiments {

namespace {

// First line of a task file and also part of the fingerprint, so a change here makes the stored
// results stale.
constexpr const char* kTaskFileHead = "arbo study task 1";

// 64-bit FNV-1a over the parts in order. File names, fingerprints and seeds rest on it: another
// constant or separator would lose track of stored results and change the random draws.
std::uint64_t fnv1a(const std::vector<std::string>& parts) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const std::string& part : parts) {
        for (const unsigned char c : part) h = (h ^ c) * 0x100000001b3ULL;
        h = (h ^ 0xffU) * 0x100000001b3ULL;  // a separator no text holds, so ("ab","c") != ("a","bc")
    }
    return h;
}

// The SplitMix64 step, which spreads a small difference between two hashes over all bits before
// studySeed takes the upper half.
std::uint64_t splitMix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::string hex(std::uint64_t value) {
    // Sixteen digits and the terminating zero; leading zeros are kept, so file names have one
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Goes into the fingerprint: a layout setting left out here could change without making finished
// tasks stale.
std::string layoutText(const ARBO_Data::Layout& l) {
    std::string text = "separator=" + std::string(1, l.separator) + " class=" + std::to_string(l.classIndex) +
                       " header=" + (l.header ? "1" : "0") + " format=" +
                       (l.format == ARBO_Data::Format::arff ? "arff" : "csv") + " ignore=";
    for (const std::int32_t c : l.ignoredColumns) text += std::to_string(c) + ",";
    return text;
}

std::string optionalNumber(const std::optional<std::int32_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

bool parseOptional(const std::string& text, std::optional<std::int32_t>& value) {
    // A dash means absent and leaves value untouched, so the caller has to pass an empty one.
    if (text == "-") return true;
    long long v = 0;
    if (!parseInt(text, v)) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// The counterpart of parseTaskText; a change to one needs the same change in the other. The
// learner's name ends its line because it may hold spaces, and optional numbers are written as a
// dash when absent so that the fields keep their places.
std::string taskText(const std::string& fingerprint, const std::string& what, const StudyTaskResult& r) {
    std::ostringstream text;
    text << kTaskFileHead << "\nfingerprint " << fingerprint << "\ntask " << what << "\nmicroseconds " << r.microseconds
         << "\n";
    for (const ARBO_LearnerResult& l : r.learners)
        text << "learner " << l.correct << " " << l.total << " " << optionalNumber(l.treeSize) << " "
             << optionalNumber(l.trainingCorrect) << " " << l.trainingRows << " " << l.learner << "\n";
    for (const StudyCurvePoint& p : r.curve)
        text << "curve " << shortestNumber(p.fitness) << " " << shortestNumber(p.size) << " "
             << shortestNumber(p.accuracy) << "\n";
    // A tree is text of many lines: its length in bytes, then the bytes, then a line feed.
    for (const auto& [form, tree] : r.trees) text << "tree " << form << " " << tree.size() << "\n" << tree << "\n";
    // Marks the file as whole: without this line parseTaskText refuses it.
    text << "end\n";
    return text.str();
}

// The task file's fingerprint and result; false for a file that is not a whole task file.
bool parseTaskText(const std::string& text, std::string& fingerprint, StudyTaskResult& r) {
    std::istringstream in(text);
    std::string line, word;
    if (!std::getline(in, line) || line != kTaskFileHead) return false;
    if (!std::getline(in, line) || line.rfind("fingerprint ", 0) != 0) return false;
    fingerprint = line.substr(12);
    // Only the word is checked; the description after it is for people reading the file.
    if (!std::getline(in, line) || line.rfind("task ", 0) != 0) return false;
    if (!std::getline(in, line)) return false;
    {
        std::istringstream l(line);
        if (!(l >> word >> r.microseconds) || word != "microseconds") return false;
    }
    while (std::getline(in, line)) {
        // The only way to succeed. A file cut short runs out of lines and ends in the false at the
        // bottom.
        if (line == "end") return true;
        std::istringstream l(line);
        if (!(l >> word)) return false;
        if (word == "learner") {
            ARBO_LearnerResult x;
            std::string size, trained;
            if (!(l >> x.correct >> x.total >> size >> trained >> x.trainingRows)) return false;
            if (!parseOptional(size, x.treeSize) || !parseOptional(trained, x.trainingCorrect)) return false;
            // Takes the rest of the line, inner spaces included.
            std::getline(l >> std::ws, x.learner);
            r.learners.push_back(std::move(x));
        } else if (word == "curve") {
            StudyCurvePoint p;
            if (!(l >> p.fitness >> p.size >> p.accuracy)) return false;
            r.curve.push_back(p);
        } else if (word == "tree") {
            std::string form;
            std::size_t bytes = 0;
            // A length greater than the whole file cannot be right, and refusing it here avoids
            // allocating memory for a damaged number.
            if (!(l >> form >> bytes) || bytes > text.size()) return false;
            std::string tree(bytes, '\0');
            // Read by length and not by line, so a tree line that happens to say "end" or
            // "learner" is not taken for a record. The line feed after it must be there, which
            // also puts the next getline at the start of a record.
            if (!in.read(tree.data(), static_cast<std::streamsize>(bytes)) || in.get() != '\n') return false;
            r.trees.emplace_back(std::move(form), std::move(tree));
        } else {
            return false;
        }
    }
    return false;
}

// The class code is the last value of a row, so the row must not be empty; majority tests for that
// before calling.
std::int32_t classOf(const Instance& row) { return static_cast<std::int32_t>(row.back()); }

ARBO_LearnerResult majority(const DataRows& training, const DataRows& test) {
    std::vector<std::int64_t> counts;
    for (const Instance& row : training) {
        if (row.empty()) continue;
        const auto c = static_cast<std::size_t>(classOf(row));
        // The table grows to the highest code met: after codes 0 and 3 it has four entries, with 1
        // and 2 at zero.
        if (c >= counts.size()) counts.resize(c + 1, 0);
        ++counts[c];
    }
    // The lowest code among equally frequent classes.
    const std::int32_t best =
        counts.empty() ? -1 : static_cast<std::int32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    ARBO_LearnerResult r;
    // An empty test row is never counted as right, yet it stays in the total below and so counts
    // as wrong.
    for (const Instance& row : test)
        if (!row.empty() && classOf(row) == best) ++r.correct;
    r.total = static_cast<std::int32_t>(test.size());
    r.trainingRows = static_cast<std::int64_t>(training.size());
    // Left absent when no training row had a class, as there is then no best class to count.
    if (best >= 0) r.trainingCorrect = static_cast<std::int32_t>(counts[static_cast<std::size_t>(best)]);
    return r;
}

// Measures one tree on both sets, so the training figure and the test figure belong to the same
// form.
ARBO_LearnerResult treeResult(const ARBO_DecisionTree& tree, const DataRows& training, const DataRows& test,
                              const std::string& form) {
    ARBO_LearnerResult r;
    r.learner = form;
    r.correct = countCorrect(tree, test);
    r.total = static_cast<std::int32_t>(test.size());
    r.treeSize = tree.size;
    r.trainingCorrect = countCorrect(tree, training);
    r.trainingRows = static_cast<std::int64_t>(training.size());
    return r;
}

}  // namespace

// The same parts give the same seed in any process, so a task's draws do not depend on when or
// where it runs.
unsigned studySeed(const std::vector<std::string>& parts) {
    return static_cast<unsigned>(splitMix(fnv1a(parts)) >> 32);
}

std::vector<int> studyPartition(const std::vector<std::uint32_t>& classes, int folds, bool stratified,
                                arbo::rng::Generator& generator) {
    // Draws, in order: for i = n-1 down to 1 one indexBelow(i + 1) (a Fisher-Yates shuffle).
    const std::size_t n = classes.size();
    // order holds row numbers and is what gets shuffled; fold is indexed by the row's own number,
    // so the caller can use it beside the unshuffled rows.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    for (std::size_t i = n; i-- > 1;) std::swap(order[i], order[static_cast<std::size_t>(generator.indexBelow(static_cast<int>(i + 1)))]);
    std::vector<int> fold(n, 0);
    if (!stratified) {
        // Cuts the shuffled order into stretches of nearly equal length: 10 rows in 3 folds give
        // positions 0-3 to fold 0, 4-6 to fold 1 and 7-9 to fold 2.
        for (std::size_t p = 0; p < n; ++p) fold[order[p]] = static_cast<int>(p * static_cast<std::size_t>(folds) / n);
        return fold;
    }
    // Each class dealt round the folds in the shuffled order, the count going on across classes:
    // every fold holds each class to within one row, and all folds are within one row in size.
    const std::uint32_t top = n == 0 ? 0 : *std::max_element(classes.begin(), classes.end());
    // With 3 folds, four rows of class 0 go to folds 0, 1, 2, 0. Two rows of class 1 then go on
    // with 1 and 2, leaving two rows in every fold; restarting the count for each class would
    // overfill the low folds.
    std::size_t dealt = 0;
    // Every code up to the highest scans all rows once, so the time grows with the highest code; a
    // code without rows deals nothing.
    for (std::uint32_t c = 0; c <= top && n > 0; ++c)
        for (std::size_t p = 0; p < n; ++p)
            if (classes[order[p]] == c) fold[order[p]] = static_cast<int>(dealt++ % static_cast<std::size_t>(folds));
    return fold;
}

// Fixes everything that run needs in advance: tasks, states, scopes and partitions. The states
// describe the disk at this moment and are not updated when run writes a file, so a new plan is
// needed to see what has been finished since.
StudyPlan::StudyPlan(const Study& study) : study_(study) {
    // The nesting sets the index, which shards and states are keyed by. With 2 variants, 3
    // repetitions and 5 folds, data set 1, variant 0, repetition 2, fold 4 is task 30 + 14 = 44.
    for (int d = 0; d < static_cast<int>(study.data.size()); ++d)
        for (int v = 0; v < static_cast<int>(study.variants.size()); ++v)
            for (int r = 0; r < study.repetitions; ++r)
                for (int f = 0; f < study.folds; ++f)
                    tasks_.push_back(StudyTask{d, v, r, f, static_cast<int>(tasks_.size())});
    states_.assign(tasks_.size(), StudyTaskState::missing);
    treeless_.assign(tasks_.size(), false);
    for (const StudyTask& task : tasks_) {
        std::ifstream in(taskFile(task), std::ios::binary);
        // A file that cannot be opened leaves the task missing.
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        std::string fingerprintRead;
        StudyTaskResult r;
        const bool whole = parseTaskText(text.str(), fingerprintRead, r);
        // An evolved run's file from before its trees were kept has nothing to draw: run again.
        const bool trees = kindOf(task) != StudyLearnerKind::evolved || r.trees.size() == 3;
        const bool matches = whole && fingerprintRead == fingerprint(task);
        // Done takes a whole file, the present fingerprint and, for an evolved run, its trees; a
        // file failing one of these is stale and its task will be run again.
        states_[static_cast<std::size_t>(task.index)] = matches && trees ? StudyTaskState::done : StudyTaskState::stale;
        // Keeps apart the files that are stale for want of trees alone, whose numbers still match
        // the study.
        treeless_[static_cast<std::size_t>(task.index)] = matches && !trees;
    }
    // Made once per data set and lent as const to the runs, in the order of the data sets, since
    // run looks it up by the task's data index.
    for (const StudyData& d : study.data) scopes_.push_back(d.rows->getNewFullAttributeScope());
    for (int d = 0; d < static_cast<int>(study.data.size()); ++d) {
        std::vector<std::uint32_t> classes;
        // An empty row gets class 0 and is not skipped, so that entry i of the partition still
        // belongs to row i.
        for (const Instance& row : study.data[static_cast<std::size_t>(d)].rows->instances)
            classes.push_back(row.empty() ? 0 : row.back());
        for (int r = 0; r < study.repetitions; ++r) {
            // The variant is not among the parts: all variants of a data set meet the same folds
            // in a repetition, which makes their results comparable fold by fold.
            arbo::rng::Generator stream(
                studySeed({std::to_string(study.seed), "partition", study.data[static_cast<std::size_t>(d)].name,
                           std::to_string(r)}));
            partitions_[{d, r}] = studyPartition(classes, study.folds, study.stratified, stream);
        }
    }
}

// Shards take every shardCount-th index: with 3 shards, shard 1 gets tasks 1, 4, 7 and so on. The
// finished ones are dropped after that split, so the shares stay disjoint even when shards start
// at different times.
std::vector<StudyTask> StudyPlan::pending(int shardIndex, int shardCount) const {
    std::vector<StudyTask> out;
    for (const StudyTask& task : tasks_)
        if (task.index % shardCount == shardIndex && state(task) != StudyTaskState::done) out.push_back(task);
    return out;
}

// Only names and position make the file name. A study with changed settings therefore finds its
// old file, sees by the fingerprint that it is stale, and replaces it instead of leaving it beside
// the new one.
std::filesystem::path StudyPlan::taskFile(const StudyTask& task) const {
    const std::string key = hex(fnv1a({study_.data[static_cast<std::size_t>(task.data)].name,
                                       study_.variants[static_cast<std::size_t>(task.variant)].name,
                                       std::to_string(task.repetition), std::to_string(task.fold)}));
    return study_.out / "tasks" / (key + ".txt");
}

// Gathers what a result depends on: seed, folds, stratification, the data's hash and layout, the
// variant's settings and the position. Whatever is added to a run's inputs has to be added here as
// well, or old results would pass as current.
std::string StudyPlan::fingerprint(const StudyTask& task) const {
    const StudyData& d = study_.data[static_cast<std::size_t>(task.data)];
    return hex(fnv1a({kTaskFileHead, std::to_string(study_.seed), std::to_string(study_.folds),
                      study_.stratified ? "stratified" : "plain", d.name, hex(d.bytesHash), layoutText(d.layout),
                      study_.variants[static_cast<std::size_t>(task.variant)].canonical,
                      std::to_string(task.repetition), std::to_string(task.fold)}));
}

// Reads and checks the file anew on every call, without looking at the stored state, so it also
// finds results written after the plan was built.
StudyTaskResult StudyPlan::load(const StudyTask& task) const {
    const std::filesystem::path file = taskFile(task);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string fingerprintRead;
    StudyTaskResult r;
    if (!in || !parseTaskText(text.str(), fingerprintRead, r) || fingerprintRead != fingerprint(task))
        throw StudyError("task file '" + file.string() + "' is missing or not whole", false);
    return r;
}

double StudyPlan::meanMicroseconds(int data, int variant) const {
    double sum = 0;
    int count = 0;
    for (const StudyTask& task : tasks_)
        if (task.data == data && task.variant == variant && state(task) == StudyTaskState::done) {
            sum += static_cast<double>(load(task).microseconds);
            ++count;
        }
    return count == 0 ? 0.0 : sum / count;
}

// Works from const members and its own local stream, so several tasks can run side by side. The
// result is both stored in the task's file and returned.
StudyTaskResult StudyPlan::run(const StudyTask& task) const {
    const StudyData& d = study_.data[static_cast<std::size_t>(task.data)];
    const StudyVariant& v = study_.variants[static_cast<std::size_t>(task.variant)];
    const Stopwatch watch;
    const std::vector<int>& partition = partitions_.at({task.data, task.repetition});
    // Rows of this task's fold are the test set and the rest train; both keep the order of the
    // data set.
    DataRows training, test;
    for (std::size_t i = 0; i < partition.size(); ++i)
        (partition[i] == task.fold ? test : training).push_back(d.rows->instances[i]);
    // Seeded by the variant's settings and not its name, so renaming a variant does not change its
    // draws, and no task depends on the draws of another.
    arbo::rng::Generator stream(studySeed({std::to_string(study_.seed), d.name, std::to_string(task.repetition),
                                           std::to_string(task.fold), v.canonical}));
    StudyTaskResult r;
    const AttributeScope& scope = scopes_[static_cast<std::size_t>(task.data)];
    switch (v.kind) {
        case StudyLearnerKind::majority: r.learners.push_back(majority(training, test)); break;
        case StudyLearnerKind::knn: {
            ARBO_LearnerResult x;
            x.correct = countNearestNeighbours(training, test, withoutClass(test), v.k, false);
            x.total = static_cast<std::int32_t>(test.size());
            x.trainingRows = static_cast<std::int64_t>(training.size());
            r.learners.push_back(x);
            break;
        }
        case StudyLearnerKind::id3: {
            ARBO_ID3Classifier id3(training, scope);
            id3.makeTree();
            r.learners.push_back(treeResult(*id3.tree, training, test, "unpruned"));
            // Pruning sees the training rows alone, so the test rows stay unused until the
            // measurement.
            const auto pruned = ARBO_TreePruner::minimum_error_prune(*id3.tree, training);
            r.learners.push_back(treeResult(*pruned, training, test, "pruned"));
            break;
        }
        case StudyLearnerKind::evolved: {
            // The constructor asks an evolved file for exactly three trees, one per name here;
            // changing the number of forms means changing that test too.
            EvolvedForms forms({"pre", "optimised", "pruned"});
            auto population = newPopulation(scope, training, "", v.run, 1, stream);
            ARBO_Population& p = *population;
            evolve(p, v.run.generations, [&] {
                // A generation without a best adult adds no point, so a position in the curve
                // counts recorded points.
                if (p.bestAdult != nullptr)
                    r.curve.push_back({static_cast<double>(p.bestAdult->fitness),
                                       static_cast<double>(p.bestAdult->tree->size),
                                       static_cast<double>(p.bestAdult->accuracy)});
            });
            // The tree is saved under the name its result carries, read from results(), so that
            // entry has to be in place before the callback is called. studyTrees later pairs
            // result and tree by this name.
            measureBasicForms(p, training, test, v.k, forms, [&](std::size_t form, const ARBO_DecisionTree& tree) {
                r.trees.emplace_back(forms.results()[form].learner,
                                     ARBO_SavedTree(tree, *d.rows, static_cast<std::int64_t>(training.size())).text());
            });
            r.learners = forms.results();
            break;
        }
    }
    // Taken before the file is written, so the time covers splitting, learning, measuring and
    // saving the trees as text, but not the disk.
    r.microseconds = watch.microseconds();
    const std::string what = d.name + " " + v.name + " repetition " + std::to_string(task.repetition) + " fold " +
                             std::to_string(task.fold);
    // Written as soon as the task ends, so an interrupted study keeps its finished tasks; the
    // atomic write keeps a half-written file from appearing under the final name.
    const std::string error = ARBO_writeFileAtomically(taskFile(task), taskText(fingerprint(task), what, r));
    if (!error.empty()) throw StudyError(error, false);
    return r;
}

void runStudyTasks(const StudyPlan& plan, const std::vector<StudyTask>& tasks, int jobs, const StudyProgress& progress) {
    std::vector<StudyTask> order = tasks;
    // The evolved runs first: they take longest, and the short ones then fill the gaps.
    std::stable_sort(order.begin(), order.end(), [&](const StudyTask& a, const StudyTask& b) {
        // The comparison only separates evolved from other tasks, and the stable sort leaves the
        // order within both groups alone.
        const auto evolved = [&](const StudyTask& t) { return plan.kindOf(t) == StudyLearnerKind::evolved; };
        return evolved(a) && !evolved(b);
    });
    // Zero or a negative number of jobs means one worker per usable core.
    const int workers = jobs > 0 ? jobs : static_cast<int>(arbo::usableCores());
    runInParallel(order.size(), workers, [&](std::size_t i) {
        const StudyTaskResult r = plan.run(order[i]);
        // Called from inside the parallel body once the task's file is written, so the callback
        // has to cope with calls from several workers at once.
        if (progress) progress(order[i], r);
    });
}

// One row per task and form, in task order. Every task of the plan has to be finished, since load
// throws on the first file that is missing or does not match.
std::vector<StudyRow> studyRows(const Study& study, const StudyPlan& plan) {
    std::vector<StudyRow> rows;
    for (const StudyTask& task : plan.tasks()) {
        const StudyVariant& v = study.variants[static_cast<std::size_t>(task.variant)];
        const StudyTaskResult r = plan.load(task);
        for (std::size_t f = 0; f < v.forms.size(); ++f) {
            const ARBO_LearnerResult* found = nullptr;
            for (const ARBO_LearnerResult& l : r.learners)
                if (l.learner == v.forms[f]) found = &l;
            // The forms a variant lists must be the names run recorded, or its results cannot be
            // found.
            if (found == nullptr) throw StudyError("task file '" + plan.taskFile(task).string() + "' holds no form " + v.forms[f], false);
            StudyRow row;
            row.data = study.data[static_cast<std::size_t>(task.data)].name;
            row.learner = v.label(f);
            row.repetition = task.repetition;
            row.fold = task.fold;
            row.result = *found;
            // The form's name is replaced by the label, the name a reader of the table sees.
            row.result.learner = row.learner;
            row.microseconds = r.microseconds;
            row.variant = task.variant;
            row.form = f;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string studyResultsCsv(const Study& study, const StudyPlan& plan) {
    std::vector<const ARBO_RunOption*> options;
    // Only options marked for studies become columns. Header and rows walk this same list, which
    // keeps the two in step.
    for (const ARBO_RunOption& row : ARBO_RunOptions::all())
        if (row.uses & ARBO_RunOptionUse::study) options.push_back(&row);
    std::ostringstream text;
    text << kResultsCsvHeader << ",study,variant,kind,form,k";
    for (const ARBO_RunOption* row : options) text << "," << row->name;
    text << "\n";
    // Indexed by the value of the learner kind, so the order here must follow the enumerators.
    static const char* const kinds[] = {"evolved", "id3", "knn", "majority"};
    for (const StudyRow& row : studyRows(study, plan)) {
        const StudyVariant& v = study.variants[static_cast<std::size_t>(row.variant)];
        std::ostringstream common;
        appendCsvRows(common, "study", row.data, study.seed, true, row.repetition, row.fold, row.microseconds, {row.result});
        std::string line = common.str();
        // appendCsvRows ends its row with a line feed, which has to go before the study's own
        // columns are attached.
        line.pop_back();  // the row goes on
        text << line << "," << csvField(study.name) << "," << csvField(v.name) << "," << kinds[static_cast<int>(v.kind)] << ","
             << v.forms[row.form] << ",";
        // k matters to the neighbour learner and to the evolved one, whose forms are measured with
        // it; for the others the field stays empty.
        const bool neighbours = v.kind == StudyLearnerKind::knn || v.kind == StudyLearnerKind::evolved;
        if (neighbours) text << v.k;
        for (const ARBO_RunOption* option : options) {
            text << ",";
            // Other kinds get just the commas, so every row has as many fields as the header.
            if (v.kind == StudyLearnerKind::evolved) text << option->text(v.run);
        }
        text << "\n";
    }
    return text.str();
}

// Writes one averaged curve for each pair of data set and evolved variant. All tasks of such a
// pair must be finished, since their curves come from load.
std::vector<StudyCurveFile> writeStudyCurves(const Study& study, const StudyPlan& plan) {
    std::vector<StudyCurveFile> files;
    std::error_code ec;
    std::filesystem::create_directories(study.out / "curves", ec);
    if (ec) throw StudyError("cannot create folder '" + (study.out / "curves").string() + "': " + ec.message(), false);
    const auto fileName = [](const std::string& text) {
        std::string name;
        // Characters other than letters, digits, hyphen and dot become underscores: "iris data/2"
        // turns into "iris_data_2", so a slash in a name cannot lead into another folder.
        for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
        return name;
    };
    for (std::size_t d = 0; d < study.data.size(); ++d)
        for (std::size_t v = 0; v < study.variants.size(); ++v) {
            if (study.variants[v].kind != StudyLearnerKind::evolved) continue;
            std::vector<std::vector<StudyCurvePoint>> runs;
            for (const StudyTask& task : plan.tasks())
                if (task.data == static_cast<int>(d) && task.variant == static_cast<int>(v))
                    runs.push_back(plan.load(task).curve);
            std::size_t length = 0;
            for (const auto& run : runs) length = std::max(length, run.size());
            std::ostringstream text;
            for (std::size_t g = 0; g < length; ++g) {
                std::vector<double> fitness, size, accuracy;
                for (const auto& run : runs)
                    if (g < run.size()) {
                        fitness.push_back(run[g].fitness);
                        size.push_back(run[g].size);
                        accuracy.push_back(run[g].accuracy);
                    }
                const MeanAndSD f = meanAndSD(fitness), s = meanAndSD(size), a = meanAndSD(accuracy);
                // The mean stands as best and as average; the diversity column stays 0.
                text << g + 1 << " " << shortestNumber(f.mean) << " " << shortestNumber(f.mean) << " "
                     << shortestNumber(f.sd) << " 0 " << shortestNumber(s.mean) << " " << shortestNumber(s.mean) << " "
                     << shortestNumber(s.sd) << " " << shortestNumber(a.mean) << " " << shortestNumber(a.mean) << " "
                     << shortestNumber(a.sd) << "\n";
            }
            const std::filesystem::path file =
                study.out / "curves" / (fileName(study.data[d].name) + "--" + fileName(study.variants[v].name) + ".dat");
            const std::string error = ARBO_writeFileAtomically(file, text.str());
            if (!error.empty()) throw StudyError(error, false);
            // The number of runs goes along, so the caller can tell how many runs a mean may rest
            // on.
            files.push_back({static_cast<int>(d), static_cast<int>(v), runs.size(), file});
        }
    return files;
}

// Picks one tree per data set to show, all from the same variant and form. That is the evolved
// variant whose label is the study's baseline or, failing that, the first evolved one.
std::vector<StudyTree> studyTrees(const Study& study, const StudyPlan& plan) {
    int variant = -1;
    std::size_t form = 0;
    for (std::size_t v = 0; v < study.variants.size() && variant < 0; ++v)
        for (std::size_t f = 0; f < study.variants[v].forms.size(); ++f)
            if (study.variants[v].kind == StudyLearnerKind::evolved && study.variants[v].label(f) == study.baseline) {
                variant = static_cast<int>(v);
                form = f;
            }
    // Reached without a match when the baseline is not an evolved learner; form is then still 0,
    // the variant's first form.
    for (std::size_t v = 0; v < study.variants.size() && variant < 0; ++v)
        if (study.variants[v].kind == StudyLearnerKind::evolved) variant = static_cast<int>(v);
    std::vector<StudyTree> trees;
    // A study without evolved variants has no trees to show, which is not an error.
    if (variant < 0) return trees;
    const StudyVariant& chosen = study.variants[static_cast<std::size_t>(variant)];
    const std::string& formName = chosen.forms[form];
    for (int d = 0; d < static_cast<int>(study.data.size()); ++d) {
        std::optional<StudyTree> best;
        for (const StudyTask& task : plan.tasks()) {
            if (task.data != d || task.variant != variant) continue;
            const StudyTaskResult r = plan.load(task);
            const auto result = std::find_if(r.learners.begin(), r.learners.end(),
                                             [&](const ARBO_LearnerResult& l) { return l.learner == formName; });
            const auto tree = std::find_if(r.trees.begin(), r.trees.end(), [&](const auto& t) { return t.first == formName; });
            if (result == r.learners.end() || tree == r.trees.end())
                throw StudyError("task file '" + plan.taskFile(task).string() + "' holds no tree of form " + formName, false);
            // More right of the test rows (compared as whole numbers), then the smaller tree.
            const auto better = [&](const StudyTree& than) {
                // Cross-multiplying compares the shares without rounding: 9 of 10 against 17 of 19
                // is 171 against 170, so the first wins. The 64-bit type keeps the products of two
                // counts from overflowing.
                const std::int64_t mine = std::int64_t{result->correct} * than.result.total;
                const std::int64_t theirs = std::int64_t{than.result.correct} * result->total;
                if (mine != theirs) return mine > theirs;
                // A missing size counts as 0 and so as the smallest.
                return result->treeSize.value_or(0) < than.result.treeSize.value_or(0);
            };
            // On a full tie the tree found first stays, so the choice follows task order and is
            // the same on every call.
            if (best && !better(*best)) continue;
            best = StudyTree{d, variant, form, task.repetition, task.fold, *result, tree->second};
        }
        if (best) trees.push_back(std::move(*best));
    }
    return trees;
}

}  // namespace arbo::experiments
