#include "stats/ARBO_Comparison.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

using RunKey = std::tuple<std::string, long, long>;  // seed, repetition, fold

struct LearnerRuns {
    std::string learner;
    std::map<RunKey, const ARBO_ResultRow*> runs;
};

struct DatasetRows {
    std::string data;
    std::string name;  // given by the rows (a study's), else empty
    std::vector<LearnerRuns> learners;
    const ARBO_ResultRow* firstSerial = nullptr;
    const ARBO_ResultRow* firstPaired = nullptr;

    LearnerRuns& learner(const std::string& name) {
        for (auto& l : learners)
            if (l.learner == name) return l;
        learners.push_back({name, {}});
        return learners.back();
    }
};

std::string where(const ARBO_ResultRow& row) { return row.file + " line " + std::to_string(row.line); }

std::string join(const std::vector<LearnerRuns>& learners) {
    std::string out;
    for (const auto& l : learners) out += (out.empty() ? "" : ", ") + l.learner;
    return out;
}

std::vector<double> accuracies(const LearnerRuns& l) {
    std::vector<double> out;
    for (const auto& [key, row] : l.runs) out.push_back(row->accuracy);
    return out;
}

ARBO_Mark markOf(const ARBO_TestResult& t, double difference, double alpha) {
    if (!(t.p < alpha) || ARBO_Statistics::same(difference, 0.0)) return ARBO_Mark::Tie;
    return difference > 0.0 ? ARBO_Mark::Better : ARBO_Mark::Worse;
}

ARBO_DatasetSummary summarise(const DatasetRows& d, const std::string& baseline, double alpha) {
    const auto base = std::find_if(d.learners.begin(), d.learners.end(),
                                   [&](const LearnerRuns& l) { return l.learner == baseline; });
    if (base == d.learners.end())
        throw ARBO_StatsError("baseline '" + baseline + "' is not among the learners of " + d.data + " (" +
                                  join(d.learners) + "); name one with --baseline",
                              true);
    ARBO_DatasetSummary s;
    s.data = d.data;
    s.name = d.name;
    s.paired = d.firstPaired != nullptr;
    s.runs = base->runs.size();
    s.test = s.paired ? "corrected, paired" : "corrected, unpaired";
    for (const auto& l : d.learners)
        if (l.runs.size() < 2)
            throw ARBO_StatsError(d.data + ": " + l.learner + " has " + std::to_string(l.runs.size()) +
                                  " fold run; the tests need at least two");
    // Serial runs cross-validate every learner on partitions of its own, but their folds overlap
    // as much as paired ones do: both tests take the same correction.
    double test = 0.0, train = 0.0;
    for (const auto& [key, row] : base->runs) {
        test += row->total;
        train += row->trainingRows;
    }
    if (!(train > 0.0)) throw ARBO_StatsError(d.data + ": the training_rows of " + baseline + " are all 0");
    s.testToTrain = test / train;
    const std::vector<double> b = accuracies(*base);
    for (const auto& l : d.learners) {
        ARBO_LearnerSummary ls;
        ls.learner = l.learner;
        const std::vector<double> a = accuracies(l);
        ls.runs = a.size();
        ls.mean = ARBO_Statistics::mean(a);
        ls.sd = ARBO_Statistics::sd(a);
        if (l.learner != baseline) {
            if (s.paired) {
                for (const auto& [key, row] : l.runs)
                    if (!base->runs.count(key))
                        throw ARBO_StatsError(where(*row) + ": " + l.learner + " has a fold run (seed " +
                                              std::get<0>(key) + ", repetition " + std::to_string(std::get<1>(key)) +
                                              ", fold " + std::to_string(std::get<2>(key)) + ") that " + baseline +
                                              " has not; paired folds need the same runs");
                if (l.runs.size() != base->runs.size())
                    throw ARBO_StatsError(d.data + ": " + baseline + " has fold runs that " + l.learner +
                                          " has not; paired folds need the same runs");
                ls.test = ARBO_Statistics::correctedResampledT(a, b, s.testToTrain);
            } else {
                ls.test = ARBO_Statistics::correctedUnpairedT(a, b, s.testToTrain);
            }
            ls.mark = markOf(*ls.test, ls.mean - ARBO_Statistics::mean(b), alpha);
        }
        s.learners.push_back(std::move(ls));
    }
    return s;
}

ARBO_AcrossDatasets acrossDatasets(const std::vector<ARBO_DatasetSummary>& datasets, const std::string& baseline,
                           double alpha, std::vector<std::string>& notes) {
    ARBO_AcrossDatasets a;
    for (const auto& l : datasets.front().learners) {
        bool everywhere = true;
        for (const auto& d : datasets)
            everywhere = everywhere && std::any_of(d.learners.begin(), d.learners.end(),
                                                   [&](const ARBO_LearnerSummary& x) { return x.learner == l.learner; });
        if (everywhere) a.learners.push_back(l.learner);
    }
    for (const auto& d : datasets)
        for (const auto& l : d.learners)
            if (std::find(a.learners.begin(), a.learners.end(), l.learner) == a.learners.end() &&
                std::find(notes.begin(), notes.end(), l.learner) == notes.end())
                notes.push_back(l.learner);
    const std::size_t k = a.learners.size(), n = datasets.size();
    if (k < 2) throw ARBO_StatsError("only " + baseline + " is in every data set; nothing to rank across them");
    std::vector<std::vector<double>> scores(n, std::vector<double>(k));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < k; ++j)
            for (const auto& l : datasets[i].learners)
                if (l.learner == a.learners[j]) scores[i][j] = l.mean;
    a.ranks = ARBO_Statistics::averageRanks(scores);
    a.friedman = ARBO_Statistics::friedman(scores);
    a.imanDavenport = ARBO_Statistics::imanDavenport(scores);
    a.q = ARBO_Statistics::studentizedRangeQuantile(static_cast<int>(k), alpha) / std::sqrt(2.0);
    a.criticalDifference = ARBO_Statistics::nemenyiCriticalDifference(static_cast<int>(k), n, alpha);
    a.groups = ARBO_Statistics::nemenyiGroups(a.ranks, a.criticalDifference);

    const std::size_t b = static_cast<std::size_t>(
        std::find(a.learners.begin(), a.learners.end(), baseline) - a.learners.begin());
    std::vector<double> base(n);
    for (std::size_t i = 0; i < n; ++i) base[i] = scores[i][b];
    std::vector<double> p;
    for (std::size_t j = 0; j < k; ++j) {
        if (j == b) continue;
        std::vector<double> other(n);
        for (std::size_t i = 0; i < n; ++i) other[i] = scores[i][j];
        a.wilcoxon.push_back({a.learners[j], ARBO_Statistics::wilcoxonSignedRank(other, base), 1.0});
        p.push_back(a.wilcoxon.back().test.p);
    }
    const std::vector<double> adjusted = ARBO_Statistics::holm(p);
    for (std::size_t i = 0; i < adjusted.size(); ++i) a.wilcoxon[i].pHolm = adjusted[i];
    return a;
}

// The names the rows give; else stems where they tell the data sets apart; else file names; else
// the data as written.
void nameDatasets(std::vector<ARBO_DatasetSummary>& datasets) {
    const auto distinct = [&](auto&& nameOf) {
        for (std::size_t i = 0; i < datasets.size(); ++i)
            for (std::size_t j = i + 1; j < datasets.size(); ++j)
                if (nameOf(datasets[i].data) == nameOf(datasets[j].data)) return false;
        return true;
    };
    const auto file = [](const std::string& data) {
        const std::size_t slash = data.find_last_of("/\\");
        return slash == std::string::npos ? data : data.substr(slash + 1);
    };
    const auto asWritten = [](const std::string& data) { return data; };
    for (auto& d : datasets)
        if (d.name.empty())
            d.name = distinct(ARBO_Comparison::stem) ? ARBO_Comparison::stem(d.data)
                     : distinct(file)               ? file(d.data)
                                                    : asWritten(d.data);
}

bool matches(const std::string& pattern, const std::string& learner) {
    return pattern == learner || ::fnmatch(pattern.c_str(), learner.c_str(), 0) == 0;
}

}  // namespace

std::string ARBO_Comparison::stem(const std::string& data) {
    const std::size_t slash = data.find_last_of("/\\");
    std::string name = slash == std::string::npos ? data : data.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? data : name;
}

std::string ARBO_Comparison::defaultBaseline(const std::vector<ARBO_ResultRow>& rows, const std::string& fallback) {
    if (rows.empty() || rows.front().name.empty()) return fallback;
    if (std::any_of(rows.begin(), rows.end(), [&](const ARBO_ResultRow& r) { return r.learner == fallback; })) return fallback;
    return rows.front().learner;
}

std::vector<ARBO_ResultRow> ARBO_Comparison::selectLearners(const std::vector<ARBO_ResultRow>& rows,
                                                            const std::vector<std::string>& include,
                                                            const std::vector<std::string>& exclude,
                                                            const std::string& baseline) {
    std::vector<std::string> learners;
    for (const auto& row : rows)
        if (std::find(learners.begin(), learners.end(), row.learner) == learners.end()) learners.push_back(row.learner);
    std::string all;
    for (const auto& l : learners) all += (all.empty() ? "" : ", ") + l;
    const auto check = [&](const std::vector<std::string>& patterns, const char* option) {
        for (const auto& p : patterns)
            if (std::none_of(learners.begin(), learners.end(), [&](const std::string& l) { return matches(p, l); }))
                throw ARBO_StatsError(std::string(option) + " '" + p + "' matches no learner (the files hold " + all + ")",
                                      true);
    };
    check(include, "--learners");
    check(exclude, "--exclude");
    const auto kept = [&](const std::string& learner) {
        const bool in = include.empty() || std::any_of(include.begin(), include.end(),
                                                       [&](const std::string& p) { return matches(p, learner); });
        return in && std::none_of(exclude.begin(), exclude.end(), [&](const std::string& p) { return matches(p, learner); });
    };
    if (std::find(learners.begin(), learners.end(), baseline) != learners.end() && !kept(baseline))
        throw ARBO_StatsError("--learners/--exclude leave out the baseline " + baseline + "; keep it or name another with --baseline",
                              true);
    std::vector<ARBO_ResultRow> out;
    for (const auto& row : rows)
        if (kept(row.learner)) out.push_back(row);
    return out;
}

ARBO_Comparison ARBO_Comparison::compare(const std::vector<ARBO_ResultRow>& rows, const std::string& baseline,
                                         double alpha) {
    ARBO_Comparison c;
    c.baseline = baseline;
    c.alpha = alpha;
    if (rows.empty()) throw ARBO_StatsError("no result rows to compare");
    c.suite = rows.front().suite;
    std::vector<DatasetRows> sets;
    for (const auto& row : rows) {
        if (row.suite != c.suite)
            throw ARBO_StatsError("mixed suites: " + where(row) + " is of suite '" + row.suite + "', " +
                                  where(rows.front()) + " of suite '" + c.suite + "'; compare one suite at a time");
        auto set = std::find_if(sets.begin(), sets.end(), [&](const DatasetRows& d) { return d.data == row.data; });
        if (set == sets.end()) {
            sets.push_back({row.data, row.name, {}, nullptr, nullptr});
            set = sets.end() - 1;
        }
        const ARBO_ResultRow*& first = row.paired ? set->firstPaired : set->firstSerial;
        if (first == nullptr) first = &row;
        if (set->firstPaired != nullptr && set->firstSerial != nullptr)
            throw ARBO_StatsError(row.data + " has both serial (" + where(*set->firstSerial) + ") and task streams (" +
                                  where(*set->firstPaired) + ") rows; compare them separately");
        auto& runs = set->learner(row.learner).runs;
        const RunKey key{row.seed, row.repetition, row.fold};
        if (const auto [it, fresh] = runs.emplace(key, &row); !fresh)
            throw ARBO_StatsError(where(row) + " repeats the fold run of " + where(*it->second) + " (" + row.learner +
                                  ", seed " + row.seed + ", repetition " + std::to_string(row.repetition) +
                                  ", fold " + std::to_string(row.fold) + ")");
    }
    for (const auto& d : sets) c.datasets.push_back(summarise(d, baseline, alpha));
    nameDatasets(c.datasets);
    if (c.datasets.size() >= 2) c.across = acrossDatasets(c.datasets, baseline, alpha, c.notes);
    return c;
}
