// What the command line does when its output cannot be written or its input is hostile: exit 1
// with one line naming the file and the reason, earlier files untouched, no file ever cut.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/util/ARBO_Random.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"
#include "support.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace fs = std::filesystem;

namespace {

const std::string kWeather = std::string(ARBO_TEST_DIR) + "/data/weather.data";
const std::string kMonks = std::string(ARBO_SHIPPED_DIR) + "/monks-1.data";
const std::string kEarlier = "earlier content\n";

std::string slurp(const fs::path& path) { return arbo::test::readFile(path); }

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Result {
    int status = -1;
    std::string err;
};

// Runs `arbo ARGS` in `dir` (for the relative paths) through the shell (for the redirections);
// standard error goes to a file beside `dir`.
Result run(const fs::path& dir, const std::string& args) {
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
    const std::string command = "cd '" + dir.string() + "' && " + ARBO_CLI_PATH + " " + args + " 2>'" + err.string() + "'";
    Result r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = slurp(err);
    return r;
}

// A small tmpfs over `dir`, unmounted when done; only root may mount.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& dir) : dir_(dir) {
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=128k,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills the disk until about `bytes` are left free.
    void leaveFree(std::uint64_t bytes) const {
        struct statvfs s {};
        if (::statvfs(dir_.c_str(), &s) != 0) return;
        const std::uint64_t free = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
        if (free > bytes) put(dir_ / "filler", std::string(free - bytes, 'x'));
    }

private:
    fs::path dir_;
    bool mounted_ = false;
};

enum class Needs { nothing, smallDisk };

struct Case {
    std::string name;
    Needs needs;
    std::uint64_t freeBytes;                        // smallDisk: what is left for the run
    std::function<void(const fs::path&)> prepare;   // earlier files in the run's folder
    std::string args;                               // "{out}" is the run's folder
    int status;
    std::string message;                            // regex the one line of standard error matches
    std::vector<std::string> unchanged;             // earlier files that must keep their content
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The earlier outputs of a finished run: a plot file and five DOT files.
void earlierRun(const fs::path& out) {
    for (const char* name : {"plotData.dat", "treeLarge.dot", "treeSmall.dot", "treeVisual.dot",
                             "treeTrafficTrain.dot", "treeTrafficTest.dot"})
        put(out / name, kEarlier);
}

const std::vector<std::string> kAllEarlier = {"plotData.dat",   "treeLarge.dot",        "treeSmall.dot",
                                              "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"};

const std::string kEvolve = "evolve " + kMonks + " --seed 1 --generations 5 --population 20 --out {out}";

std::vector<Case> cases() {
    return {
        // A folder where the plot file goes: once the run said nothing and the lines were lost.
        {"PlotFileIsAFolder", Needs::nothing, 0,
         [](const fs::path& out) { fs::create_directories(out / "plotData.dat"); }, kEvolve,
         1, "arbo: cannot write .*plotData\\.dat: it is a folder", {}},
        // The first DOT file cannot be written: the others keep what they held.
        {"DotFileIsAFolder", Needs::nothing, 0,
         [](const fs::path& out) {
             earlierRun(out);
             fs::remove(out / "treeLarge.dot");
             fs::create_directories(out / "treeLarge.dot");
         },
         kEvolve + " --dot", 1, "arbo: cannot write .*treeLarge\\.dot: it is a folder",
         {"treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"}},
        // The automatic run's plot folder is a file: once its lines were dropped silently.
        {"AutoPlotFolderIsAFile", Needs::nothing, 0,
         [](const fs::path& out) { put(out / "plotdata", kEarlier); },
         "auto " + kWeather + " --seed 1 --out {out}", 1, "arbo: cannot write .*plotdata.*", {"plotdata"}},
        // Refused before anything is emptied: the earlier plot file is as it was.
        {"HugePopulation", Needs::nothing, 0, earlierRun,
         "evolve " + kMonks + " --seed 1 --population 2147483647 --out {out}", 1,
         "arbo: --population 2147483647 needs more than .* of memory.*", kAllEarlier},
        // A device that never ends is refused once the first line passes its bound.
        {"EndlessDataFile", Needs::nothing, 0, earlierRun, "evolve /dev/zero --seed 1 --out {out} --dot", 1,
         "arbo: data file '/dev/zero' refused: line 1 is longer than 64 MiB", kAllEarlier},
        {"EndlessDataFileInfo", Needs::nothing, 0, nullptr, "info /dev/zero", 1,
         "arbo: data file '/dev/zero' refused: line 1 is longer than 64 MiB", {}},
        // Standard output that takes nothing: every subcommand says so instead of exiting 0.
        {"InfoToDevFull", Needs::nothing, 0, nullptr, "info " + kWeather + " >/dev/full", 1,
         "arbo: cannot write the results: No space left on device", {}},
        {"EvolveToDevFull", Needs::nothing, 0, nullptr, kEvolve + " >/dev/full", 1,
         "arbo: cannot write the results: No space left on device", {}},
        {"ExperimentToDevFull", Needs::nothing, 0, nullptr,
         "experiment 1 " + kWeather + " --times 1 --folds 2 --seed 1 --out {out} >/dev/full", 1,
         "arbo: cannot write the results: No space left on device", {}},
        {"AutoToDevFull", Needs::nothing, 0, nullptr, "auto " + kWeather + " --seed 1 --out {out} >/dev/full", 1,
         "arbo: cannot write the results: No space left on device", {}},
        {"HelpToDevFull", Needs::nothing, 0, nullptr, "--help >/dev/full", 1,
         "arbo: cannot write the results: No space left on device", {}},
        // A full disk: the plot file takes lines into the room its earlier content left until a
        // line no longer fits, and is cut back to the last whole line; the DOT files are not reached.
        {"FullDiskPlotData", Needs::smallDisk, 0, earlierRun,
         "evolve " + kMonks + " --seed 1 --generations 300 --population 20 --out {out} --dot >/dev/null", 1,
         "arbo: cannot write .*plotData\\.dat: No space left on device",
         {"treeLarge.dot", "treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"}},
        // Room for the plot and DOT files, not for the pictures: once no picture and no word.
        {"FullDiskRender", Needs::smallDisk, 40 * 1024, nullptr, kEvolve + " --render png >/dev/null", 1,
         "arbo: cannot write .*: No space left on device", {}},
    };
}

class Failures : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        base_ = arbo::test::scratchFolder();
        fs::create_directories(base_ / "run");
    }
    void TearDown() override {
        disk_.reset();
        fs::remove_all(base_);
    }
    fs::path base_;
    std::unique_ptr<SmallDisk> disk_;
};

// Files the run left must be whole: plot lines of eleven numbers, DOT files closed, pictures
// complete, no temporary left behind.
void expectNothingCut(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "temporary left: " << entry.path();
        if (!entry.is_regular_file() || name == "filler") continue;
        const std::string text = slurp(entry.path());
        if (text == kEarlier) continue;
        if (name == "plotData.dat") {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                int count = 0;
                for (double v; fields >> v;) ++count;
                EXPECT_EQ(count, 11) << entry.path() << ": " << line;
            }
            EXPECT_TRUE(text.empty() || text.back() == '\n') << entry.path();
        } else if (entry.path().extension() == ".dot") {
            EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "}\n") == 0) << entry.path();
        } else if (entry.path().extension() == ".png") {
            EXPECT_EQ(text.substr(text.size() >= 8 ? text.size() - 8 : 0), std::string("IEND\xae\x42\x60\x82", 8))
                << entry.path();
        } else if (entry.path().extension() == ".svg") {
            EXPECT_NE(text.find("</svg>"), std::string::npos) << entry.path();
        }
    }
}

TEST_P(Failures, OneLineEarlierFilesKeptNothingCut) {
    const Case& c = GetParam();
    const fs::path dir = base_ / "run";
    if (c.args.find("--render") != std::string::npos && !arbo::test::graphvizInstalled())
        GTEST_SKIP() << "Graphviz dot not installed";
    if (c.needs == Needs::smallDisk) {
        disk_ = std::make_unique<SmallDisk>(dir);
        if (!disk_->mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    if (c.prepare) c.prepare(dir);
    std::map<std::string, std::string> before;
    for (const std::string& name : c.unchanged) before[name] = slurp(dir / name);
    if (disk_) disk_->leaveFree(c.freeBytes);

    std::string args = c.args;
    for (std::size_t at; (at = args.find("{out}")) != std::string::npos;) args.replace(at, 5, dir.string());
    const Result r = run(dir, args);

    EXPECT_EQ(r.status, c.status) << r.err;
    // The seed a run says it uses is not a message about the failure.
    const std::string err = std::regex_replace(r.err, std::regex("^seed [0-9]+\n"), "");
    if (c.status == 0) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(std::regex_match(err, std::regex(c.message + "\n"))) << r.err;
    }
    for (const auto& [name, text] : before) EXPECT_EQ(slurp(dir / name), text) << name;
    expectNothingCut(dir);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Failures, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A relative output folder starting with '-' once reached dot as an option; now it gets every
// picture, whole.
TEST(FailuresRelativeOutput, DashFolderGetsEveryPicture) {
    if (!arbo::test::graphvizInstalled()) GTEST_SKIP() << "Graphviz dot not installed";
    const fs::path base = arbo::test::scratchFolder();
    const fs::path dir = base / "run";
    fs::create_directories(dir);
    const Result r = run(dir, "evolve " + kWeather + " --seed 1 --generations 3 --population 8 --render svg --out=-x >/dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"treeLarge", "treeSmall", "treeVisual", "treeTrafficTrain", "treeTrafficTest"})
        EXPECT_TRUE(fs::exists(dir / "-x" / (std::string(name) + ".svg"))) << name;
    expectNothingCut(dir);
    fs::remove_all(dir);
}

// The facade reports what it could not write to its caller, which once never heard of it.
// The weather data in an engine that writes into `dir`, and a small run on `threads`.
ARBO_PopulationSettings weatherRun(ARBO_Engine_Wrapper& engine, const fs::path& dir, int threads = 0) {
    engine.settings.outputDirectory = dir.string();
    engine.settings.seed = 1;
    engine.data_init(kWeather);
    ARBO_PopulationSettings run;
    run.populationSize = 10;
    run.scoringThreads = threads;
    return run;
}

TEST(FailuresFacade, WriteErrorsReachTheCaller) {
    const fs::path dir = arbo::test::scratchFolder();
    fs::create_directories(dir / "plotData.dat");
    ARBO_Engine_Wrapper engine;
    const ARBO_PopulationSettings run = weatherRun(engine, dir);
    EXPECT_FALSE(engine.populationInit(run));
    EXPECT_NE(engine.writeError.get().find((dir / "plotData.dat").string() + ": it is a folder"), std::string::npos)
        << engine.writeError.get();
    EXPECT_FALSE(engine.population);

    fs::remove(dir / "plotData.dat");
    ASSERT_TRUE(engine.populationInit(run));
    EXPECT_EQ(engine.writeError.get(), "");
    EXPECT_TRUE(engine.doEvolutionCycle());
    fs::create_directories(dir / "treeSmall.dot");
    EXPECT_FALSE(engine.exportTreeToDot());
    const std::string error = engine.writeError.get();
    EXPECT_NE(error.find("treeSmall.dot: it is a folder"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(dir / "treeLarge.dot"));
    EXPECT_FALSE(fs::exists(dir / "treeVisual.dot"));

    // The plot file turns into a folder mid-run: the cycle says so, the run can stop there.
    fs::remove(dir / "plotData.dat");
    fs::create_directories(dir / "plotData.dat");
    EXPECT_FALSE(engine.doEvolutionCycle());
    EXPECT_NE(engine.writeError.get().find("plotData.dat: it is a folder"), std::string::npos);
    fs::remove_all(dir);
}

// The same mid-run failure on one breeding thread and on three: reported by that generation,
// which leaves the population as before it, so the next cycle runs it again; the file then holds
// each generation once, the same for both.
TEST(FailuresFacade, PlotWriteFailingWhileBreedingOnThreadsIsReported) {
    std::string childByChild;
    for (int threads : {1, 3}) {
        const fs::path dir = arbo::test::scratchFolder("threads-" + std::to_string(threads));
        ARBO_Engine_Wrapper engine;
        ASSERT_TRUE(engine.populationInit(weatherRun(engine, dir, threads)));
        EXPECT_TRUE(engine.doEvolutionCycle());
        fs::remove(dir / "plotData.dat");
        fs::create_directories(dir / "plotData.dat");
        EXPECT_FALSE(engine.doEvolutionCycle()) << threads << " threads";
        EXPECT_NE(engine.writeError.get().find("plotData.dat: it is a folder"), std::string::npos)
            << threads << " threads: " << engine.writeError.get();
        fs::remove(dir / "plotData.dat");
        EXPECT_TRUE(engine.doEvolutionCycle());
        const std::string written = arbo::test::readFile(dir / "plotData.dat");
        EXPECT_EQ(arbo::test::lines(written).size(), 2u) << written;
        EXPECT_EQ(written.substr(0, 2), "0 ") << written;
        EXPECT_NE(written.find("\n1 "), std::string::npos) << written;
        if (threads == 1) childByChild = written;
        else EXPECT_EQ(written, childByChild);
        fs::remove_all(dir);
    }
}

// Catches a failed generation that leaves half-made children, a spent generator or a moved
// generation count behind: after it, the run goes on exactly as a run that never failed, report
// for report and line for line, on one breeding thread and on three.
TEST(FailuresFacade, AFailedGenerationLeavesThePopulationAsBefore) {
    for (int threads : {1, 3}) {
        const fs::path clean = arbo::test::scratchFolder("clean-" + std::to_string(threads));
        const fs::path failing = arbo::test::scratchFolder("failing-" + std::to_string(threads));
        ARBO_Engine_Wrapper a, b;
        ARBO_PopulationSettings run = weatherRun(a, clean, threads);
        run.adultSelection = ARBO_AdultSelectionCode::mixingWithSpice;  // selection draws too
        weatherRun(b, failing, threads);
        ASSERT_TRUE(a.populationInit(run));
        ASSERT_TRUE(b.populationInit(run));
        for (int g = 1; g <= 6; ++g) {
            ASSERT_TRUE(a.doEvolutionCycle());
            if (g == 3) {
                fs::remove(failing / "plotData.dat");
                fs::create_directories(failing / "plotData.dat");
                const std::int32_t generation = b.population->generation;
                ASSERT_FALSE(b.doEvolutionCycle());
                EXPECT_EQ(b.population->generation, generation);
                fs::remove(failing / "plotData.dat");
            }
            ASSERT_TRUE(b.doEvolutionCycle()) << b.writeError.get();
            EXPECT_EQ(arbo::test::maskAddresses(b.currentGenerationInfoText.get()),
                      arbo::test::maskAddresses(a.currentGenerationInfoText.get()))
                << threads << " threads, generation " << g;
        }
        EXPECT_EQ(arbo::test::readFile(failing / "plotData.dat"), arbo::test::readFile(clean / "plotData.dat"));
        fs::remove_all(clean);
        fs::remove_all(failing);
    }
}

// A regular file with one line past the bound is refused, naming the line; the data set is empty.
TEST(FailuresInput, ALongLineInARegularFileIsRefused) {
    const fs::path dir = arbo::test::scratchFolder();
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "long.data", std::ios::binary);
        out << "a,b\n" << std::string(ARBO_Data::kLineLimit + 1, 'x') << "\nc,d\n";
    }
    const ARBO_Data data((dir / "long.data").string(), ',', {}, -1, {});
    EXPECT_EQ(data.readError, "data file '" + (dir / "long.data").string() + "' refused: line 2 is longer than 64 MiB");
    EXPECT_EQ(data.instanceCount, 0);
    const ARBO_Data fine(kWeather, ',', {}, -1, {});
    EXPECT_EQ(fine.readError, "");
    EXPECT_GT(fine.instanceCount, 0);
    fs::remove_all(dir);
}

// Individuals of one population hold one scope between them, however many there are.
TEST(FailuresMemory, IndividualsShareOneScope) {
    const ARBO_Data data(kWeather, ',', {}, -1, {});
    const DataRows rows = data.getNewTrainingSubset(0.0, 1.0);
    ARBO_Population population(data.getNewFullAttributeScope(), rows, 0, 20, 1000, 1.0f, 1.0f, true, 2, 2, false,
                               false, false, "", 10, 0.8f, 0.1f, testStream);
    for (int g = 0; g < 3; ++g) population.do_evolution_cycle();
    ASSERT_FALSE(population.adults.empty());
    const AttributeScope* shared = &population.adults.front()->attributeScope.values();
    for (const auto& individual : population.adults) EXPECT_EQ(&individual->attributeScope.values(), shared);
    for (const auto& individual : population.offspring) EXPECT_EQ(&individual->attributeScope.values(), shared);
    const ARBO_TreeCreature copy(*population.adults.front());
    EXPECT_EQ(&copy.attributeScope.values(), shared);
}

}  // namespace
