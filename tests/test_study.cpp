// arbo study: the study file's checks, results independent of jobs, shards and interruptions,
// resuming only what is missing or stale, stratified folds, the majority learner, and the run
// option table against the engine's own validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <map>
#include <set>
#include <sstream>

#include "engine/util/ARBO_Random.hpp"
#include "experiments/Study.hpp"
#include "facade/ARBO_RunOptions.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using arbo::test::readFile;
using arbo::test::writeFile;

namespace {

const std::string kTiny = std::string(ARBO_TEST_DIR) + "/data/tiny.data";
const std::string kWeather = std::string(ARBO_TEST_DIR) + "/data/weather.data";

std::string dataTables() {
    return "[[data]]\nfile = \"" + kTiny + "\"\n\n[[data]]\nname = \"weather\"\nfile = \"" + kWeather + "\"\n\n";
}

const std::string kLearners =
    "[[learner]]\nname = \"gp\"\nkind = \"evolved\"\ngenerations = 8\npopulation = 12\nsize-weight = [10, 1000]\n"
    "forms = [\"pre\", \"optimised\"]\n\n"
    "[[learner]]\nkind = \"id3\"\npruned = \"both\"\n\n"
    "[[learner]]\nkind = \"knn\"\nk = [1, 3]\n\n"
    "[[learner]]\nkind = \"majority\"\n";

std::string studyText(const std::string& learners = kLearners) {
    return "name = \"t\"\nseed = 11\nrepetitions = 2\nfolds = 3\n\n" + dataTables() + learners;
}

// results.csv with the microseconds (column 13) masked.
std::string maskedResults(const fs::path& out) {
    std::string text;
    for (const std::string& line : arbo::test::lines(readFile(out / "results.csv"))) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        if (fields.size() > 12) fields[12] = "X";
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
        text += "\n";
    }
    return text;
}

arbo::test::CommandResult study(const fs::path& file, const std::string& options) {
    return arbo::test::runArbo("study '" + file.string() + "' " + options);
}

// ---- the study file's errors: exit 2, one line naming file:line and the key, nothing written ----

struct FileCase {
    const char* name;
    std::string text;
    std::string expected;  // part of the message after "file:"
};

std::vector<FileCase> fileCases() {
    const std::string head = "seed = 1\nrepetitions = 1\nfolds = 2\n" + dataTables();
    const std::string majority = "[[learner]]\nkind = \"majority\"\n";
    return {
        {"NotToml", "seed = = 1\n", "1: not valid TOML"},
        {"UnknownTopKey", "seeds = 1\n" + head + majority, "1: seeds: unknown key of a study"},
        {"SeedWrongType", "seed = \"x\"\nfolds = 2\n" + dataTables() + majority, "1: seed: must be a whole number"},
        {"FoldsOutOfRange", "folds = 1\n" + dataTables() + majority, "1: folds: must be a whole number in [2, 100000], not 1"},
        {"StratifiedNotBool", "stratified = 1\n" + dataTables() + majority, "1: stratified: must be true or false"},
        {"NoData", "seed = 1\n" + majority, "data: missing"},
        {"NoLearner", head, "learner: missing"},
        {"DataWithoutFile", "[[data]]\nname = \"x\"\n" + majority, "1: file: missing"},
        {"DataUnknownKey", "[[data]]\nfile = \"" + kTiny + "\"\nclass = 0\n" + majority, "3: class: unknown key of a data set"},
        {"SeparatorTooLong", "[[data]]\nfile = \"" + kTiny + "\"\nseparator = \";;\"\n" + majority,
         "3: separator: must be one character"},
        {"DuplicateData", "[[data]]\nfile = \"" + kTiny + "\"\n[[data]]\nfile = \"" + kTiny + "\"\n" + majority,
         "3: name: 'tiny' is the name of an earlier data set"},
        {"UnknownKind", head + "[[learner]]\nkind = \"svm\"\n", "kind: must be evolved, id3, knn or majority, not 'svm'"},
        {"KindMissing", head + "[[learner]]\nname = \"x\"\n", "kind: missing"},
        {"TypoInEvolvedKey", head + "[[learner]]\nkind = \"evolved\"\nsize_weight = 10\n",
         "size_weight: unknown key for a learner of kind evolved"},
        {"OptionOutOfRange", head + "[[learner]]\nkind = \"evolved\"\npopulation = 1\n",
         "population: must be a whole number of at least 2, not 1"},
        {"OptionWrongType", head + "[[learner]]\nkind = \"evolved\"\nmutation = \"high\"\n",
         "mutation: must be a number of at least 0"},
        {"GridValueOutOfRange", head + "[[learner]]\nkind = \"evolved\"\nspice = [0.1, 2.0]\n",
         "spice: must be a number in [0, 1], not 2"},
        {"EmptyGrid", head + "[[learner]]\nkind = \"knn\"\nk = []\n", "k: a list of values must hold one at least"},
        {"KeyOfAnotherKind", head + "[[learner]]\nkind = \"knn\"\ngenerations = 3\n", "generations: unknown key for a learner of kind knn"},
        {"DuplicateLearner", head + majority + majority, "name: 'majority' is the name of an earlier learner"},
        {"DuplicateGridVariant", head + "[[learner]]\nkind = \"knn\"\nk = [3, 3]\n",
         "name: 'knn[k=3]' is the name of an earlier learner"},
        {"UnknownForm", head + "[[learner]]\nkind = \"evolved\"\nforms = [\"best\"]\n",
         "forms: must be pre, optimised or pruned, not 'best'"},
        {"BadPruned", head + "[[learner]]\nkind = \"id3\"\npruned = \"maybe\"\n", "pruned: must be no, yes or both"},
        {"UnknownBaseline", "baseline = \"c45\"\n" + head + majority, "1: baseline: 'c45' is not a learner of the study"},
        {"ClassColumnOutside", "[[data]]\nfile = \"" + kTiny + "\"\nclass-column = 40\n" + majority,
         "1: class-column: 40 is outside the"},
        {"MoreFoldsThanRows", "folds = 40\n" + dataTables() + majority, "folds: 40 folds are more than the"},
    };
}

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class StudyFileErrors : public testing::TestWithParam<FileCase> {};

// Each would catch a fault the reader lets through, or a message without its place and key.
TEST_P(StudyFileErrors, OneLineWithFileLineAndKeyAndNothingWritten) {
    const fs::path dir = arbo::test::scratchFolder();
    const fs::path file = dir / "s.toml";
    writeFile(file, GetParam().text);
    const auto r = study(file, "--out '" + (dir / "out").string() + "'");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("arbo: " + file.string() + ":"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().expected), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StudyFileErrors, testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A data file that cannot be read is a failure (exit 1) that names it, not a usage error.
TEST(Study, UnreadableDataFileExitsOneNamingIt) {
    const fs::path dir = arbo::test::scratchFolder();
    const fs::path file = dir / "s.toml";
    writeFile(file, "[[data]]\nfile = \"missing.data\"\n[[learner]]\nkind = \"majority\"\n");
    const auto r = study(file, "");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot read data file '" + (dir / "missing.data").string() + "'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "s"));
}

// ---- results independent of how the tasks were run ----

// Would catch results that depend on the job count, the slice a task ran in or an interruption.
TEST(Study, JobsShardsAndKilledAndResumedGiveTheSameResults) {
    const fs::path dir = arbo::test::scratchFolder();
    const fs::path file = dir / "s.toml";
    writeFile(file, studyText());
    ASSERT_EQ(study(file, "--jobs 1 --out '" + (dir / "one").string() + "'").status, 0);
    ASSERT_EQ(study(file, "--jobs 0 --out '" + (dir / "all").string() + "'").status, 0);
    for (int i = 0; i < 3; ++i) {
        const auto r = study(file, "--jobs 2 --shard " + std::to_string(i) + "/3 --out '" + (dir / "shards").string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(dir / "shards" / "results.csv"));
    }
    const auto merged = study(file, "--out '" + (dir / "shards").string() + "'");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.err.find("running 0 "), std::string::npos) << merged.err;

    // Killed once some task files exist, then started again.
    const fs::path killed = dir / "killed";
    writeFile(dir / "kill.sh", "shopt -s nullglob\n'" + std::string(ARBO_CLI_PATH) + "' study '" + file.string() +
                                   "' --jobs 1 --out '" + killed.string() + "' 2>/dev/null &\npid=$!\n"
                                   "while kill -0 $pid 2>/dev/null; do f=('" + (killed / "tasks").string() +
                                   "'/*.txt); ((${#f[@]} >= 4)) && break; done\nkill -9 $pid 2>/dev/null\nwait $pid\nexit 0\n");
    ASSERT_EQ(std::system(("bash '" + (dir / "kill.sh").string() + "'").c_str()), 0);
    if (fs::exists(killed / "results.csv")) {
        // A loaded machine let the run end before the kill: take away what a kill would have.
        fs::remove(killed / "results.csv");
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(killed / "tasks"))
            if (++kept > 4) fs::remove(entry.path());
    }
    const auto resumed = study(file, "--jobs 2 --out '" + killed.string() + "'");
    ASSERT_EQ(resumed.status, 0) << resumed.err;

    const std::string one = maskedResults(dir / "one");
    EXPECT_EQ(arbo::test::lines(one).size(), 1u + 2u * 2u * 3u * (2u * 2u + 2u + 2u + 1u));
    EXPECT_EQ(one, maskedResults(dir / "all"));
    EXPECT_EQ(one, maskedResults(dir / "shards"));
    EXPECT_EQ(one, maskedResults(killed));
    EXPECT_EQ(readFile(dir / "one" / "report.txt"), readFile(killed / "report.txt"));
}

// Would catch draws tied to a learner's position in the file or to the other data sets.
TEST(Study, ReorderingTheFileAndAddingADataSetChangeNoOtherResult) {
    const fs::path dir = arbo::test::scratchFolder();
    writeFile(dir / "a.toml", studyText());
    const std::string reordered =
        "name = \"t\"\nseed = 11\nrepetitions = 2\nfolds = 3\n\n[[data]]\nname = \"weather\"\nfile = \"" + kWeather +
        "\"\n\n[[data]]\nfile = \"" + std::string(ARBO_TEST_DIR) + "/data/conjunction.data\"\n\n[[data]]\nfile = \"" +
        kTiny + "\"\n\n[[learner]]\nkind = \"majority\"\n\n[[learner]]\nkind = \"knn\"\nk = [3, 1]\n\n"
        "[[learner]]\nkind = \"id3\"\npruned = \"both\"\n\n[[learner]]\nname = \"gp\"\nkind = \"evolved\"\n"
        "forms = [\"optimised\", \"pre\"]\nsize-weight = [1000, 10]\npopulation = 12\ngenerations = 8\n";
    writeFile(dir / "b.toml", reordered);
    ASSERT_EQ(study(dir / "a.toml", "--jobs 2 --out '" + (dir / "a").string() + "'").status, 0);
    ASSERT_EQ(study(dir / "b.toml", "--jobs 2 --out '" + (dir / "b").string() + "'").status, 0);
    const auto rows = [](const fs::path& out) {
        std::set<std::string> set;
        for (const std::string& line : arbo::test::lines(maskedResults(out)))
            if (line.find(",conjunction,") == std::string::npos) set.insert(line);
        return set;
    };
    const auto a = rows(dir / "a");
    EXPECT_EQ(a.size(), 1u + 2u * 2u * 3u * (2u * 2u + 2u + 2u + 1u));
    EXPECT_EQ(a, rows(dir / "b"));
}

// ---- resuming ----

// Would catch a resume that runs everything again, or misses a changed learner.
TEST(Study, AddingALearnerRunsOnlyItsTasksAndAChangedOneIsStale) {
    const fs::path dir = arbo::test::scratchFolder();
    const fs::path file = dir / "s.toml";
    writeFile(file, studyText());
    ASSERT_EQ(study(file, "--jobs 2").status, 0);
    const std::string before = maskedResults(dir / "t");

    writeFile(file, studyText(kLearners + "\n[[learner]]\nname = \"wide\"\nkind = \"knn\"\nk = 5\n"));
    const auto dry = study(file, "--dry-run");
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("tiny\twide\t6\t0\t0\t?"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("weather\tmajority\t0\t0\t6\t-"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("total: 12 to run (0 stale), 72 done"), std::string::npos) << dry.out;
    const auto added = study(file, "--jobs 2");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.err.find("running 12 (12 missing, 0 stale)"), std::string::npos) << added.err;
    // The old rows stay as they were, the new learner's follow its data set's.
    std::string kept;
    for (const std::string& line : arbo::test::lines(maskedResults(dir / "t")))
        if (line.find(",wide,") == std::string::npos) kept += line + "\n";
    EXPECT_EQ(kept, before);

    writeFile(file, studyText(std::regex_replace(kLearners, std::regex("generations = 8"), "generations = 9") +
                              "\n[[learner]]\nname = \"wide\"\nkind = \"knn\"\nk = 5\n"));
    const auto changed = study(file, "--jobs 2");
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(changed.err.find("running 24 (0 missing, 24 stale)"), std::string::npos) << changed.err;
    EXPECT_NE(changed.err.find("tiny gp[size-weight=10]: 6 tasks again, their settings or data file changed"),
              std::string::npos)
        << changed.err;
}

// Would catch task files kept after their data file changed under the same name.
TEST(Study, AChangedDataFileMakesItsTasksStale) {
    const fs::path dir = arbo::test::scratchFolder();
    fs::copy_file(kWeather, dir / "w.data");
    writeFile(dir / "s.toml", "folds = 2\nrepetitions = 2\n[[data]]\nfile = \"w.data\"\n[[data]]\nfile = \"" + kTiny +
                                  "\"\n[[learner]]\nkind = \"id3\"\n[[learner]]\nkind = \"majority\"\n");
    ASSERT_EQ(study(dir / "s.toml", "--jobs 1").status, 0);
    std::ofstream(dir / "w.data", std::ios::app) << "rain,cool,normal,weak,yes\n";
    const auto r = study(dir / "s.toml", "--jobs 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("running 8 (0 missing, 8 stale)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("w majority: 4 tasks again"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("tiny "), std::string::npos) << r.err;
}

// ---- folds and learners ----

// Would catch a stratified cut that lets a class pile up in one fold, or folds of uneven size.
TEST(StudyPartition, StratifiedFoldsKeepEveryClassWithinOneRow) {
    std::vector<std::uint32_t> classes;
    const int counts[] = {17, 9, 4, 1};
    for (std::uint32_t c = 0; c < 4; ++c)
        for (int i = 0; i < counts[c]; ++i) classes.push_back(c);
    for (const int folds : {2, 3, 5, 7}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            arbo::rng::Generator stream(seed);
            const std::vector<int> fold = arbo::experiments::studyPartition(classes, folds, true, stream);
            for (std::uint32_t c = 0; c < 4; ++c) {
                std::vector<int> perFold(static_cast<std::size_t>(folds), 0);
                for (std::size_t i = 0; i < classes.size(); ++i)
                    if (classes[i] == c) ++perFold[static_cast<std::size_t>(fold[i])];
                const auto [low, high] = std::minmax_element(perFold.begin(), perFold.end());
                EXPECT_LE(*high - *low, 1) << "class " << c << ", " << folds << " folds, seed " << seed;
            }
            std::vector<int> sizes(static_cast<std::size_t>(folds), 0);
            for (const int f : fold) ++sizes[static_cast<std::size_t>(f)];
            const auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
            EXPECT_LE(*high - *low, 1);
        }
    }
}

// Would catch a majority learner that counts the test rows, or the wrong class.
TEST(Study, MajorityAccuracyIsTheTestShareOfTheTrainingMajority) {
    // 10 rows of "a" and 5 of "b", 5 stratified folds: every training part holds 8 a and 4 b, every
    // test part 2 a and 1 b, so every fold scores 2/3 and the training majority covers 8 of 12.
    const fs::path dir = arbo::test::scratchFolder();
    std::string rows;
    for (int i = 0; i < 15; ++i) rows += std::to_string(i % 4) + "," + (i % 3 == 2 ? "b" : "a") + "\n";
    writeFile(dir / "ab.data", rows);
    writeFile(dir / "s.toml", "stratified = true\nfolds = 5\nrepetitions = 3\n[[data]]\nfile = \"ab.data\"\n"
                              "[[learner]]\nkind = \"majority\"\n[[learner]]\nkind = \"knn\"\nk = 1\n");
    const auto r = study(dir / "s.toml", "--jobs 1");
    ASSERT_EQ(r.status, 0) << r.err;
    int seen = 0;
    for (const std::string& line : arbo::test::lines(readFile(dir / "s" / "results.csv"))) {
        if (line.find(",majority,") == std::string::npos || line.rfind("study,", 0) != 0) continue;
        EXPECT_NE(line.find(",majority,2,3,0.6666666666666666,,0.6666666666666666,"), std::string::npos) << line;
        ++seen;
    }
    EXPECT_EQ(seen, 15);
}

// The statistics files come from the stats code, the mean curves are drawn by arbo plot.
TEST(Study, WritesReportStatsTableDiagramAndCurvesThatPlotDraws) {
    const fs::path dir = arbo::test::scratchFolder();
    writeFile(dir / "s.toml", studyText());
    const auto r = study(dir / "s.toml", "--jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"report.txt", "stats.json", "table.tex", "cd.svg"}) EXPECT_TRUE(fs::exists(dir / "t" / name)) << name;
    EXPECT_NE(r.out.find("accuracy against gp[size-weight=10]/pre"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("data set tiny: done"), std::string::npos) << r.err;
    const fs::path curve = dir / "t" / "curves" / "tiny--gp_size-weight_10_.dat";
    ASSERT_TRUE(fs::exists(curve));
    EXPECT_EQ(arbo::test::lines(readFile(curve)).size(), 8u);  // one line per generation
    const auto plot = arbo::test::runArbo("plot '" + curve.string() + "' -o '" + (dir / "c.svg").string() + "'");
    EXPECT_EQ(plot.status, 0) << plot.err;

    // Python's csv reads results.csv: every row with the variant's settings beside the result.
    writeFile(dir / "read.py",
              "import csv, sys\nrows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
              "gp = [r for r in rows if r['variant'] == 'gp[size-weight=10]' and r['form'] == 'pre']\n"
              "print(len(rows), len(gp), gp[0]['size-weight'], gp[0]['generations'], gp[0]['learner'], rows[-1]['kind'])\n");
    const auto read = arbo::test::runShellIn("python3 read.py t/results.csv", dir);
    EXPECT_EQ(read.out, "108 12 10 8 gp[size-weight=10]/pre majority\n") << read.err;
}

// ---- the report page ----

// Would catch a page that is not written, a plain rerun that runs tasks again to write it, a
// tree other than the best-scoring fold run's, and task files of evolved runs kept without the
// trees that the page draws.
TEST(Study, WritesTheReportPageWithTheBestFoldRunsTreeAndWritesItAgainWithoutRunning) {
    const fs::path dir = arbo::test::scratchFolder();
    writeFile(dir / "s.toml", studyText());
    const auto first = study(dir / "s.toml", "--jobs 2");
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path page = dir / "t" / "report.html";
    ASSERT_TRUE(fs::exists(page));
    EXPECT_NE(first.err.find("report.html"), std::string::npos) << first.err;
    const std::string before = readFile(page);

    // The baseline is gp[size-weight=10]/pre: its tree on each data set is from the fold run
    // that got the most test rows right, the smaller tree among equals, then the earlier run.
    writeFile(dir / "best.py",
              "import csv, re, sys\n"
              "rows = [r for r in csv.DictReader(open(sys.argv[1], newline='')) if r['learner'] == 'gp[size-weight=10]/pre']\n"
              "page = open(sys.argv[2], encoding='utf-8').read()\n"
              "for data in ('tiny', 'weather'):\n"
              "    runs = [r for r in rows if r['data'] == data]\n"
              "    best = max(runs, key=lambda r: (int(r['correct']) / int(r['total']), -int(r['tree_size']),\n"
              "                                    -int(r['repetition']), -int(r['fold'])))\n"
              "    caption = re.search(r'<figure id=\"ds-' + data + r'-tree-1\".*?<figcaption>(.*?)</figcaption>', page, re.S)\n"
              "    want = 'repetition %s, fold %s, %s of %s right' % (best['repetition'], best['fold'], best['correct'], best['total'])\n"
              "    print(data, 'ok' if caption and want in caption.group(1) and best['tree_size'] + ' nodes' in caption.group(1)\n"
              "          else 'wants %r in %r' % (want, caption and caption.group(1)))\n");
    if (arbo::test::graphvizInstalled()) {
        const auto best = arbo::test::runShellIn("python3 best.py t/results.csv t/report.html", dir);
        EXPECT_EQ(best.out, "tiny ok\nweather ok\n") << best.err;
    }

    fs::remove(page);
    const auto again = study(dir / "s.toml", "--jobs 2");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("running 0 (0 missing, 0 stale)"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(page), before);

    // An evolved run's task file without its trees (as written before they were kept) is run
    // again, and gives the same results.
    const std::string results = maskedResults(dir / "t");
    int stripped = 0;
    for (const auto& entry : fs::directory_iterator(dir / "t" / "tasks")) {
        const std::string text = readFile(entry.path());
        const std::size_t tree = text.find("\ntree ");
        if (tree == std::string::npos) continue;
        writeFile(entry.path(), text.substr(0, tree + 1) + "end\n");
        ++stripped;
    }
    EXPECT_EQ(stripped, 2 * 2 * 2 * 3);  // data sets x evolved variants x repetitions x folds
    const auto rerun = study(dir / "s.toml", "--jobs 2");
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(rerun.err.find("running 24 (0 missing, 24 stale)"), std::string::npos) << rerun.err;
    EXPECT_NE(rerun.err.find("tiny gp[size-weight=10]: 6 tasks again, their files hold no trees"), std::string::npos)
        << rerun.err;
    EXPECT_EQ(rerun.err.find("settings or data file changed"), std::string::npos) << rerun.err;
    EXPECT_EQ(maskedResults(dir / "t"), results);
    EXPECT_EQ(readFile(page), before);
}

// Would catch a study that loses its page, or fails after its results, when Graphviz is missing:
// the page is written without the trees, said in one line.
TEST(Study, WithoutGraphvizThePageIsWrittenWithoutTrees) {
    const fs::path dir = arbo::test::scratchFolder();
    writeFile(dir / "s.toml", "folds = 3\nrepetitions = 1\n" + dataTables() +
                                  "[[learner]]\nkind = \"evolved\"\ngenerations = 3\npopulation = 6\n"
                                  "[[learner]]\nkind = \"majority\"\n");
    const auto r = arbo::test::runShellIn("PATH=/nonexistent '" + std::string(ARBO_CLI_PATH) + "' study s.toml > /dev/null", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("arbo: report.html without its trees: cannot start Graphviz 'dot'"), std::string::npos) << r.err;
    const std::string page = readFile(dir / "s" / "report.html");
    EXPECT_NE(page.find("id=\"ds-tiny-curves-1\""), std::string::npos);
    EXPECT_EQ(page.find("class=\"figure tree\""), std::string::npos);
}

// ---- the run option table ----

// Would catch a row whose bounds let through what the engine refuses, or refuse what it takes.
TEST(RunOptions, BoundsAgreeWithTheEnginesValidation) {
    for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
        ARBO_PopulationSettings base;
        base.parentSelection = ARBO_ParentSelectionCode::tournament;  // the tournament size is checked then
        std::vector<std::pair<double, bool>> probes;  // value, allowed
        switch (row.bounds) {
            case ARBO_RunOptionBounds::atLeast: probes = {{double(row.low), true}, {double(row.low - 1), false}}; break;
            case ARBO_RunOptionBounds::oneOf:
                probes = {{double(row.low), true}, {double(row.high), true}, {double(row.high + 1), false}};
                break;
            case ARBO_RunOptionBounds::nonNegative: probes = {{0.0, true}, {-0.5, false}}; break;
            case ARBO_RunOptionBounds::share: probes = {{0.0, true}, {1.0, true}, {1.5, false}}; break;
            case ARBO_RunOptionBounds::choice: probes = {{0.0, true}, {double(row.choices.size() - 1), true}}; break;
        }
        for (const auto& [value, allowed] : probes) {
            EXPECT_EQ(row.check(value).empty(), allowed) << row.name << " " << value;
            if (row.flag() || row.bounds == ARBO_RunOptionBounds::choice) continue;  // no value outside to store
            ARBO_PopulationSettings s = base;
            row.set(s, value);
            EXPECT_EQ(s.validate().empty(), allowed) << row.name << " " << value << ": " << s.validate();
        }
        // The default shows the field's own value and reads back as it.
        double read = 0;
        ASSERT_TRUE(row.parse(row.defaultText(), read)) << row.name;
        EXPECT_EQ(read, row.get(ARBO_PopulationSettings{})) << row.name;
    }
}

}  // namespace
