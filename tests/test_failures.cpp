// What the command line does when its output cannot be written or its input is hostile: exit 1
// with one line naming the file and the reason, earlier files untouched, no file ever cut.
#include <cairo.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "engine/util/ARBO_Random.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"
#include "support.hpp"
#include "uci_data.hpp"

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

// Runs `arbo ARGS` in `dir` (for the relative paths) through the shell (for the redirections),
// under the command `as` if one is given; standard error goes to a file beside `dir`.
Result run(const fs::path& dir, const std::string& args, const std::string& as = "") {
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
    const std::string command =
        "cd '" + dir.string() + "' && " + as + (as.empty() ? "" : " ") + ARBO_CLI_PATH + " " + args + " 2>'" + err.string() + "'";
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

enum class Needs { nothing, smallDisk, root, oneCore, uciData };

struct Case {
    std::string name;
    Needs needs;
    std::uint64_t freeBytes;                        // smallDisk: what is left for the run
    std::function<void(const fs::path&)> prepare;   // earlier files in the run's folder
    std::string args;                               // "{out}" is the run's folder
    int status;
    std::string message;                            // regex the one line of standard error matches
    std::vector<std::string> unchanged;             // earlier files that must keep their content
    std::function<void(const fs::path&)> verify = nullptr;  // what else must hold of the folder afterwards
    std::string as = "";  // a command the program runs under (another user)
};

// Device nodes in the run's folder, as root: a real /dev/null replaced by a faulty build would
// break the machine.
void device(const fs::path& path, unsigned major, unsigned minor) {
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)), 0) << path;
}
void stillADevice(const fs::path& path) { EXPECT_TRUE(fs::is_character_file(fs::symlink_status(path))) << path; }

// Links at every name the old temporary naming (TARGET.tmp-PID-0) could give the next few
// thousand processes, all pointing at `victim`.
void plantTemporaryLinks(const fs::path& out, const std::string& target) {
    put(out / "victim", kEarlier);
    long last = 0;
    std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
    for (long pid = last + 1; pid <= last + 3000; ++pid)
        fs::create_symlink(out / "victim", out / (target + ".tmp-" + std::to_string(pid) + "-0"));
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The earlier outputs of a finished run: a plot file and five DOT files.
void earlierRun(const fs::path& out) {
    for (const char* name : {"plotData.dat", "treeLarge.dot", "treeSmall.dot", "treeVisual.dot",
                             "treeTrafficTrain.dot", "treeTrafficTest.dot"})
        put(out / name, kEarlier);
}

const std::vector<std::string> kAllEarlier = {"plotData.dat",   "treeLarge.dot",        "treeSmall.dot",
                                              "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"};

// Pixels of the best curve's colour (Okabe-Ito vermillion) in the columns [x0, x1) of a PNG picture.
int bestCurvePixels(const fs::path& png, int x0, int x1) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    int count = 0;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32 ||
                                                              cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24)) {
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < cairo_image_surface_get_height(image); ++y)
            for (int x = x0; x < std::min(x1, cairo_image_surface_get_width(image)); ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, data + y * stride + 4 * x, 4);
                const unsigned r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
                if (r > 170 && g > 60 && g < 130 && b < 60) ++count;
            }
    }
    cairo_surface_destroy(image);
    return count;
}

// The lock a case holds on the run's folder, as a first run would.
int& heldLock() {
    static int fd = -1;
    return fd;
}

// A saved tree of one attribute whose path is `depth` test nodes long (each with one child).
std::string chainTree(int depth, int classValues = 2) {
    std::string text = "ARBO saved tree 1\nattributes 1\nnames 0\ntraining rows 10\nattribute\t\ta\tb\nclass\t";
    for (int c = 0; c < classValues; ++c) text += "\tc" + std::to_string(c);
    text += "\nnodes " + std::to_string(depth + 1) + "\n";
    for (int d = 0; d < depth; ++d) text += "test 0 1\n";
    return text + "end 0\n";
}

// A finished shard of suite 1 on the tiny data in out/r: 24 task result files.
void shardFolder(const fs::path& out) {
    const std::string command = std::string(ARBO_CLI_PATH) + " experiment 1 " + ARBO_TEST_DIR +
                                "/data/tiny.data --times 1 --folds 2 --seed 1 --shard 0/1 --results-dir '" +
                                (out / "r").string() + "' --out '" + (out / "o").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::remove_all(out / "o");
}

// Replaces what matches `pattern` in the task files `files` of out/r.
void editTasks(const fs::path& out, const std::vector<int>& files, const std::string& pattern, const std::string& with) {
    for (const int i : files) {
        char name[32];
        std::snprintf(name, sizeof name, "task-%06d.txt", i);
        const fs::path path = out / "r" / name;
        put(path, std::regex_replace(slurp(path), std::regex(pattern), with));
    }
}

std::vector<int> allTasks() {
    std::vector<int> all(24);
    for (int i = 0; i < 24; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
}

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
        // The version went nowhere with exit 0.
        {"VersionToDevFull", Needs::nothing, 0, nullptr, "--version >/dev/full", 1,
         "arbo: cannot write the results: No space left on device", {}},
        // An empty seed (an unset shell variable) silently took the clock.
        {"EmptySeedIsAUsageError", Needs::nothing, 0, nullptr, "evolve " + kMonks + " --seed '' --generations 1 --out {out}", 2,
         "arbo: --seed: must be a whole number, not ''", {}},
        // Links planted at guessable temporary names: once followed, and the victim emptied.
        {"PlantedTemporaryLinksAreNotFollowed", Needs::nothing, 0,
         [](const fs::path& out) { plantTemporaryLinks(out, "plotData.dat"); }, kEvolve + " >/dev/null", 0, "",
         {"victim"}},
        // --results checked only after the run: an hours-long study's rows lost to a typo.
        {"ResultsFolderMissingIsRefusedBeforeTheRun", Needs::nothing, 0, nullptr,
         "experiment 1 " + kWeather + " --times 1 --folds 2 --seed 1 --out {out} --results {out}/no/r.csv >/dev/null",
         1, "arbo: cannot write .*/no/r\\.csv: folder '.*/no': No such file or directory", {},
         [](const fs::path& out) { EXPECT_FALSE(fs::exists(out / "plotdata" / "plotData.dat")); }},
        {"EvolveResultsFolderMissingKeepsTheEarlierRun", Needs::nothing, 0, earlierRun,
         kEvolve + " --dot --results {out}/no/r.csv >/dev/null", 1,
         "arbo: cannot write .*/no/r\\.csv: folder '.*/no': No such file or directory", kAllEarlier},
        // As root a device node at an output was replaced by a regular file (exit 0, nothing written).
        {"ResultsToANullDeviceKeepTheDevice", Needs::root, 0,
         [](const fs::path& out) { device(out / "null", 1, 3); }, kEvolve + " --results {out}/null >/dev/null", 0, "",
         {}, [](const fs::path& out) { stillADevice(out / "null"); }},
        {"SavedTreeToAFullDeviceIsReported", Needs::root, 0,
         [](const fs::path& out) { device(out / "full", 1, 7); }, kEvolve + " --save-tree {out}/full >/dev/null", 1,
         "arbo: cannot write .*/full: No space left on device", {},
         [](const fs::path& out) { stillADevice(out / "full"); }},
        // 200 000 levels crashed show and predict (recursion); deeper than the bound is refused.
        {"DeepSavedTreeShow", Needs::nothing, 0, [](const fs::path& out) { put(out / "deep.tree", chainTree(200000)); },
         "show {out}/deep.tree", 1,
         "arbo: '.*deep\\.tree' is not a saved tree: line 4105: the tree is deeper than 4096 levels, the most a saved "
         "tree may have",
         {}},
        {"DeepSavedTreePredict", Needs::nothing, 0,
         [](const fs::path& out) {
             put(out / "deep.tree", chainTree(200000));
             put(out / "rows.data", "a,c0\nb,c1\n");
         },
         "predict {out}/deep.tree {out}/rows.data", 1,
         "arbo: '.*deep\\.tree' is not a saved tree: line 4105: the tree is deeper than 4096 levels, the most a saved "
         "tree may have",
         {}},
        // show grew with the square of the depth (depth 20 000: 800 MB); now with the tree.
        {"ShowIsLinearInTheTree", Needs::nothing, 0, [](const fs::path& out) { put(out / "t.tree", chainTree(4000)); },
         "show {out}/t.tree >{out}/shown.txt", 0, "", {},
         [](const fs::path& out) { EXPECT_LT(fs::file_size(out / "shown.txt"), 200u * 4001u); }},
        // 20 000 class values and 20 001 nodes took 1.6 GB of tallies; the sizes are held
        // against each other before anything is made.
        {"ManyClassValuesAndNodesAreRefusedBeforeAllocating", Needs::nothing, 0,
         [](const fs::path& out) { put(out / "wide.tree", chainTree(20000, 20000)); }, "show {out}/wide.tree", 1,
         "arbo: '.*wide\\.tree' is not a saved tree: line 7: 20001 nodes with 20000 class values each would need "
         "more than 64 MiB of tallies",
         {}},
        // "'x' is not a saved tree: not a saved tree: ...": said once.
        {"NotASavedTreeSaidOnce", Needs::nothing, 0, [](const fs::path& out) { put(out / "x.tree", "sunny,hot\n"); },
         "show {out}/x.tree", 1,
         "arbo: '.*x\\.tree' is not a saved tree: the first line is not 'ARBO saved tree 1'", {}},
        // No test rows: the CSV once held -nan, which stats rejects; now an empty field.
        {"NoTestRowsGiveAnEmptyAccuracy", Needs::nothing, 0, nullptr,
         "evolve " + std::string(ARBO_TEST_DIR) +
             "/data/tiny.data --training-share 1 --generations 2 --seed 1 --out {out} --results {out}/r.csv >/dev/null",
         0, "", {},
         [](const fs::path& out) {
             const std::string csv = slurp(out / "r.csv");
             EXPECT_EQ(csv.find("nan"), std::string::npos) << csv;
             for (const std::string& row : arbo::test::lines(csv.substr(csv.find('\n') + 1))) {
                 std::vector<std::string> fields;
                 std::stringstream in(row);
                 for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
                 ASSERT_GT(fields.size(), 9u) << row;
                 EXPECT_EQ(fields[9], "") << row;
             }
         }},
        // A number below the smallest double was "not a non-negative number".
        {"StatsReadsATinyNumberAsZero", Needs::nothing, 0,
         [](const fs::path& out) {
             std::string csv = "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,"
                               "training_accuracy,microseconds,training_rows\n";
             for (const char* learner : {"ARBO_Basic_OPT", "ID3"})
                 for (int fold = 0; fold < 3; ++fold)
                     csv += "1,d.data,1,serial,0," + std::to_string(fold) + "," + learner + "," +
                            std::to_string(fold + 1) + ",4,0." + std::to_string(25 * (fold + 1)) + ",3,,10,8\n";
             csv += "1,d.data,1,serial,0,3,ARBO_Basic_OPT,0,4,1e-400,3,,10,8\n1,d.data,1,serial,0,3,ID3,0,4,0,3,,10,8\n";
             put(out / "r.csv", csv);
         },
         "stats {out}/r.csv >/dev/null", 0, "", {}},
        // A spreadsheet's byte-order mark made two codes of one value and named the first column wrongly.
        {"ByteOrderMarkIsSkipped", Needs::nothing, 0,
         [](const fs::path& out) { put(out / "bom.data", "\xEF\xBB\xBF" "a,x\nb,y\na,x\n"); },
         "info {out}/bom.data >{out}/info.txt", 0, "", {},
         [](const fs::path& out) {
             const std::string info = slurp(out / "info.txt");
             EXPECT_NE(info.find("0 - a, b\n"), std::string::npos) << info;
             EXPECT_EQ(info.find("\xEF\xBB\xBF"), std::string::npos) << info;
         }},
        {"ByteOrderMarkBeforeAnArffFile", Needs::nothing, 0,
         [](const fs::path& out) {
             put(out / "bom.arff", "\xEF\xBB\xBF@relation r\n@attribute a {p,q}\n@attribute c {x,y}\n@data\np,x\nq,y\n");
         },
         "info {out}/bom.arff >/dev/null", 0, "", {}},
        // A NUL in a value cut the message at it: "line 5 of 'n.arff': 'p".
        {"ArffNulInAValueIsShown", Needs::nothing, 0,
         [](const fs::path& out) {
             put(out / "n.arff", std::string("@relation r\n@attribute a {p,q}\n@attribute c {x,y}\n@data\np\0z,x\n", 62));
         },
         "info {out}/n.arff", 1,
         "arbo: line 5 of '.*n\\.arff': 'p\\\\x00z' is not a declared value of attribute 'a'", {}},
        // A short first row set the width, and the good rows after it were blamed.
        {"ArffShortRowNamesTheDeclaredCount", Needs::nothing, 0,
         [](const fs::path& out) {
             put(out / "s.arff", "@relation r\n@attribute a {p,q}\n@attribute c {x,y}\n@data\np\np,x\nq,y\n");
         },
         "info {out}/s.arff", 1, "arbo: line 5 of '.*s\\.arff': 1 value, but the header names 2 columns \\(its attributes\\)", {}},
        {"ArffDuplicateAttributeIsRefused", Needs::nothing, 0,
         [](const fs::path& out) {
             put(out / "d.arff", "@relation r\n@attribute a {p,q}\n@attribute a {x,y}\n@data\np,x\n");
         },
         "info {out}/d.arff", 1, "arbo: line 3 of '.*d\\.arff': attribute 'a' is declared twice", {}},
        {"ArffDuplicateValueIsRefused", Needs::nothing, 0,
         [](const fs::path& out) {
             put(out / "v.arff", "@relation r\n@attribute a {p,q,p}\n@attribute c {x,y}\n@data\np,x\n");
         },
         "info {out}/v.arff", 1, "arbo: line 2 of '.*v\\.arff': attribute 'a' declares the value 'p' twice", {}},
        // A newline in a path split the message in two.
        {"NewlineInAPathStaysOnOneLine", Needs::nothing, 0, nullptr, "info '{out}/a\nb.data'", 1,
         "arbo: cannot read data file '.*/a\\\\nb\\.data'.*", {}},
        // oneTBB's "TBB Warning: The number of workers is currently limited to 0" on one core.
        {"NoLibraryTextOnOneCore", Needs::oneCore, 0, nullptr,
         "experiment 1 " + std::string(ARBO_TEST_DIR) + "/data/tiny.data --times 1 --folds 2 --jobs 2 --seed 1 --out {out} >/dev/null",
         0, "", {}},
        // Cairo said "error while writing to output stream" where the disk was full.
        {"FullDiskPictureSaysWhy", Needs::smallDisk, 0, nullptr,
         "plot " + std::string(ARBO_TEST_DIR) + "/golden/evolve-weather-seed7/plotData.dat -o {out}/p.png", 1,
         "arbo: cannot write .*p\\.png: No space left on device", {}},
        // A validation-set population's best counted its correct rows on its own part but was
        // divided by all training rows: 0.733 where the unchanged pruned tree says 0.971.
        {"TrainingAccuracyOverTheRowsItIsDividedBy", Needs::uciData, 0, nullptr,
         "evolve " + std::string(ARBO_UCI_DIR) +
             "/house-votes-84.data --class-column 0 --seed 5 --population-kind es2 --generations 100 --out {out} "
             "--results {out}/r.csv >/dev/null",
         0, "", {},
         [](const fs::path& out) {
             std::map<std::string, std::vector<std::string>> byLearner;
             for (const std::string& row : arbo::test::lines(slurp(out / "r.csv"))) {
                 std::vector<std::string> fields;
                 std::stringstream in(row);
                 for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
                 if (fields.size() > 11) byLearner[fields[6]] = fields;
             }
             const auto& opt = byLearner["ARBO_Basic_OPT"];
             const auto& pruned = byLearner["ARBO_Basic_Min-Err-pruned"];
             ASSERT_FALSE(opt.empty());
             ASSERT_FALSE(pruned.empty());
             // Pruning left the tree as it was (the same size): the same training rows are right.
             ASSERT_EQ(opt[10], pruned[10]);
             EXPECT_EQ(opt[11], pruned[11]);
         }},
        // Two runs into one folder mixed their files silently; the second is refused.
        {"SecondRunIntoALockedFolderIsRefused", Needs::nothing, 0,
         [](const fs::path& out) {
             earlierRun(out);
             heldLock() = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
             ASSERT_EQ(::flock(heldLock(), LOCK_EX | LOCK_NB), 0);
         },
         kEvolve + " --dot", 1,
         "arbo: output folder '.*' is in use by another run of arbo; wait for it or give another --out", kAllEarlier,
         [](const fs::path&) { ::close(std::exchange(heldLock(), -1)); }},
        // An id column read as the class gave silent garbage (0 %); every command warns now.
        {"AnIdColumnAsTheClassIsWarnedAbout", Needs::uciData, 0, nullptr,
         "info " + std::string(ARBO_UCI_DIR) + "/monks-1.train --separator ' ' >/dev/null", 0,
         "arbo: warning: the class, column 7 \\(the last\\), has 124 values in 124 rows, about one per row; is "
         "--class-column right\\?",
         {}},
        // info names the class column and its value counts, beside its listing.
        {"InfoNamesTheClassColumn", Needs::uciData, 0, nullptr,
         "info " + std::string(ARBO_UCI_DIR) + "/balance-scale.data --class-column 0 >/dev/null", 0,
         "", {},
         [](const fs::path& out) {  // the run's standard error lies beside its folder
             EXPECT_EQ(slurp(out.parent_path() / "run.stderr"), "class: column 0, 3 values: B 49, R 288, L 288\n");
         }},
        // "DATA is required" for a file named -x.data.
        {"DashFileNameIsNamed", Needs::nothing, 0, nullptr, "info -x.data", 2,
         "arbo: -x\\.data: no such option; a file whose name starts with '-' is given as \\./-x\\.data", {}},
        // One 20 MB line of 5 M columns took 2.5 GB in info; the columns are bounded first.
        {"TooManyColumnsAreRefused", Needs::nothing, 0,
         [](const fs::path& out) {
             std::string line;
             for (int c = 0; c < 70000; ++c) line += "a,";
             put(out / "wide.data", line + "b\n" + line + "c\n");
         },
         "info {out}/wide.data", 1, "arbo: data file '.*wide\\.data' refused: line 1 has more than 65536 columns", {}},
        // One generation drew three empty panels; now a marker per curve, whole on the frame.
        {"OneGenerationIsDrawnAsMarkers", Needs::nothing, 0,
         [](const fs::path& out) { put(out / "one.dat", "0 1 2 3 4 5 6 0.5 0.6 0.5 0.1\n"); },
         "plot {out}/one.dat -o {out}/p.png", 0, "", {},
         [](const fs::path& out) {
             // The best curve's colour at the panels' left edge, where generation 0 lies.
             EXPECT_GE(bestCurvePixels(out / "p.png", 55, 85), 60) << "no marker for the single generation";
         }},
        // ±1e308 or generation 1e300 drew blank panels with unreadable ticks and exit 0.
        {"AbsurdValuesAreRefused", Needs::nothing, 0,
         [](const fs::path& out) { put(out / "huge.dat", "0 1e308 2 3 4 5 6 7 8 9 10\n"); },
         "plot {out}/huge.dat -o {out}/p.svg", 1,
         "arbo: plot data file '.*huge\\.dat' holds the value 1e\\+308 at generation 0, beyond what a plot can show "
         "\\(at most 1e12 either way\\)",
         {}},
        {"AbsurdGenerationIsRefused", Needs::nothing, 0,
         [](const fs::path& out) { put(out / "far.dat", "1e300 1 2 3 4 5 6 7 8 9 10\n"); },
         "plot {out}/far.dat -o {out}/p.svg", 1,
         "arbo: plot data file '.*far\\.dat' holds generation 1e\\+300, beyond what a plot can show \\(0 to 1e9\\)", {}},
        // As root, merge --output /dev/stdout replaced the link and wrote nothing, with exit 0.
        {"MergeOutputToADescriptor", Needs::nothing, 0, shardFolder, "merge {out}/r --output /dev/fd/1 >{out}/report.txt",
         0, "", {},
         [](const fs::path& out) {
             EXPECT_EQ(slurp(out / "report.txt").rfind("-- ARBO experiment run", 0), 0u) << slurp(out / "report.txt");
         }},
        // As another user an output the user may not write failed only after the whole run.
        {"AnotherUsersFolderIsRefusedBeforeTheRun", Needs::root, 0,
         [](const fs::path& out) {
             // The run's user reaches the folder and owns its --out; the results folder is root's.
             for (fs::path p = out; p != arbo::test::runFolder().parent_path(); p = p.parent_path())
                 fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
             fs::create_directories(out / "o");
             fs::create_directories(out / "ro");
             ASSERT_EQ(::chown((out / "o").c_str(), 65534, 65534), 0);
             // The data beside it: a checkout under root's own folder is closed to other users.
             fs::copy_file(kMonks, out / "monks-1.data");
         },
         "evolve {out}/monks-1.data --seed 1 --generations 5 --out {out}/o --results {out}/ro/r.csv", 1,
         "arbo: cannot write .*/ro/r\\.csv: folder '.*/ro': Permission denied", {},
         [](const fs::path& out) { EXPECT_FALSE(fs::exists(out / "o" / "plotData.dat")); }, "setpriv --reuid=65534 --regid=65534 --clear-groups"},
        // show --dot on a full disk said only that it could not write the file.
        {"FullDiskDotOfASavedTreeSaysWhy", Needs::smallDisk, 0,
         [](const fs::path& out) { put(out / "t.tree", chainTree(3)); }, "show {out}/t.tree --dot {out}/t.dot >/dev/null",
         1, "arbo: cannot write .*t\\.dot: No space left on device", {}},
        // The other readers grew past 7 GB on a device that never ends.
        {"ShowOfAnEndlessDevice", Needs::nothing, 0, nullptr, "show /dev/zero", 1,
         "arbo: saved tree '/dev/zero' refused: line 1 is longer than 64 MiB", {}},
        {"StatsOfAnEndlessDevice", Needs::nothing, 0, nullptr, "stats /dev/zero", 1,
         "arbo: result file '/dev/zero' refused: line 1 is longer than 64 MiB", {}},
        {"PlotOfAnEndlessDevice", Needs::nothing, 0, nullptr, "plot /dev/zero -o {out}/p.svg", 1,
         "arbo: plot data file '/dev/zero' refused: line 1 is longer than 64 MiB", {}},
        // A task file that is a link to /dev/zero grew without end; a FIFO blocked for ever.
        {"MergeTaskLinkedToAnEndlessDevice", Needs::nothing, 0,
         [](const fs::path& out) {
             shardFolder(out);
             fs::remove(out / "r" / "task-000003.txt");
             fs::create_symlink("/dev/zero", out / "r" / "task-000003.txt");
         },
         "merge {out}/r", 1, "arbo: task result file .*task-000003\\.txt refused: it is not a regular file", {}},
        {"MergeTaskThatIsAFifo", Needs::nothing, 0,
         [](const fs::path& out) {
             shardFolder(out);
             fs::remove(out / "r" / "task-000003.txt");
             ASSERT_EQ(::mkfifo((out / "r" / "task-000003.txt").c_str(), 0600), 0);
         },
         "merge {out}/r", 1, "arbo: task result file .*task-000003\\.txt refused: it is not a regular file", {}},
        // Impossible counts once merged into 3366.67 % or -nan, and rows stats rejects.
        {"MergeCorrectAboveTotal", Needs::nothing, 0,
         [](const fs::path& out) {
             shardFolder(out);
             editTasks(out, {0}, "learner [0-9]+ 15", "learner 999 15");
         },
         "merge {out}/r", 1, "arbo: .*task-000000\\.txt line 6: correct rows 999 must lie in \\[0, 15\\]", {}},
        {"MergeNoTestRows", Needs::nothing, 0,
         [](const fs::path& out) {
             shardFolder(out);
             editTasks(out, {0}, "learner [0-9]+ 15", "learner 0 0");
         },
         "merge {out}/r", 1, "arbo: .*task-000000\\.txt line 6: a learner's test rows must be at least 1, not 0", {}},
        {"MergeNegativeTime", Needs::nothing, 0,
         [](const fs::path& out) {
             shardFolder(out);
             editTasks(out, {2}, "microseconds [0-9]+", "microseconds -7");
         },
         "merge {out}/r", 1,
         "arbo: .*task-000002\\.txt line 5: times and cycles must be at least 0 and the end not before the start", {}},
        // times x folds overflowed an int: "-259084288 tasks", undefined behaviour before that.
        {"ExperimentFoldRunsBeyondTheBound", Needs::nothing, 0, nullptr,
         "experiment 1 " + kWeather + " --times 2000000000 --folds 2 --out {out}", 2,
         "arbo: .*--times 2000000000 with --folds 2 makes 4000000000 fold runs; at most 16777216 are possible", {},
         [](const fs::path& out) { EXPECT_FALSE(fs::exists(out / "plotdata")); }},
        {"MergeFoldRunsBeyondTheBound", Needs::nothing, 0,
         [](const fs::path& out) {
             shardFolder(out);
             editTasks(out, allTasks(), "times=1 folds=2", "times=100000 folds=100000");
         },
         "merge {out}/r", 1,
         "arbo: .*task-000000\\.txt: --times 100000 with --folds 100000 makes 10000000000 fold runs; at most "
         "16777216 are possible",
         {}},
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
        if (entry.is_symlink()) continue;  // planted by the case, not ours
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "temporary left: " << entry.path();
        if (!entry.is_regular_file() || name == "filler" || name == "victim") continue;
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
    if (c.needs == Needs::root && ::geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    if (c.needs == Needs::uciData) ARBO_SKIP_WITHOUT_UCI_DATA();
    if (c.prepare) c.prepare(dir);
    std::map<std::string, std::string> before;
    for (const std::string& name : c.unchanged) before[name] = slurp(dir / name);
    if (disk_) disk_->leaveFree(c.freeBytes);

    std::string args = c.args;
    for (std::size_t at; (at = args.find("{out}")) != std::string::npos;) args.replace(at, 5, dir.string());
    // One core for the run: the children inherit the test's affinity, restored afterwards.
    cpu_set_t affinity {};
    const bool pinned = c.needs == Needs::oneCore && ::sched_getaffinity(0, sizeof affinity, &affinity) == 0;
    if (pinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &affinity)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    }
    const Result r = run(dir, args, c.as);
    if (pinned) ::sched_setaffinity(0, sizeof affinity, &affinity);

    EXPECT_EQ(r.status, c.status) << r.err;
    // The seed a run says it uses is not a message about the failure.
    // Nor is the hint a usage error ends with.
    const std::string err = std::regex_replace(
        std::regex_replace(std::regex_replace(r.err, std::regex("^seed [0-9]+\n"), ""),
                           std::regex("(^|\n)class: [^\n]*\n"), "$1"),  // info's note on the class column
        std::regex("Run 'arbo --help' or 'arbo SUBCOMMAND --help' for the options\\.\n$"), "");
    if (c.status == 0 && c.message.empty()) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(std::regex_match(err, std::regex(c.message + "\n"))) << r.err;
    }
    for (const auto& [name, text] : before) EXPECT_EQ(slurp(dir / name), text) << name;
    if (c.verify) c.verify(dir);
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
    const arbo::Outcome setUp = engine.populationInit(run);
    EXPECT_FALSE(setUp);
    EXPECT_NE(setUp.error().find((dir / "plotData.dat").string() + ": it is a folder"), std::string::npos)
        << setUp.error();
    EXPECT_FALSE(engine.population);

    fs::remove(dir / "plotData.dat");
    ASSERT_TRUE(engine.populationInit(run));
    EXPECT_EQ(engine.writeError.get(), "");
    EXPECT_TRUE(engine.doEvolutionCycle());
    fs::create_directories(dir / "treeSmall.dot");
    const arbo::Outcome written = engine.exportTreeToDot();
    EXPECT_FALSE(written);
    const std::string& error = written.error();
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

// A run that stops at a failed generation frees each generation's leavers at once: the same
// generations as an undoable run, then the failure reported and the population destroyed whole
// (the sanitizer build checks that nothing leaks or is freed twice).
TEST(FailuresFacade, ARunThatStopsAtAFailureKeepsNoUndo) {
    for (int threads : {1, 3}) {
        const fs::path undoable = arbo::test::scratchFolder("undoable-" + std::to_string(threads));
        const fs::path stopping = arbo::test::scratchFolder("stopping-" + std::to_string(threads));
        ARBO_Engine_Wrapper a, b;
        ARBO_PopulationSettings run = weatherRun(a, undoable, threads);
        run.adultSelection = ARBO_AdultSelectionCode::mixingWithSpice;
        weatherRun(b, stopping, threads);
        b.undoFailedGenerations = false;
        ASSERT_TRUE(a.populationInit(run));
        ASSERT_TRUE(b.populationInit(run));
        for (int g = 1; g <= 5; ++g) {
            ASSERT_TRUE(a.doEvolutionCycle());
            ASSERT_TRUE(b.doEvolutionCycle()) << b.writeError.get();
            EXPECT_EQ(arbo::test::maskAddresses(b.currentGenerationInfoText.get()),
                      arbo::test::maskAddresses(a.currentGenerationInfoText.get()))
                << threads << " threads, generation " << g;
        }
        EXPECT_EQ(arbo::test::readFile(stopping / "plotData.dat"), arbo::test::readFile(undoable / "plotData.dat"));
        fs::remove(stopping / "plotData.dat");
        fs::create_directories(stopping / "plotData.dat");
        EXPECT_FALSE(b.doEvolutionCycle());
        EXPECT_NE(b.writeError.get().find("plotData.dat"), std::string::npos) << b.writeError.get();
        b.population.reset();
        fs::remove_all(undoable);
        fs::remove_all(stopping);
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

// What a write does to what it finds at the final name and beside it. Each case prepares the
// folder, writes "new\n" to the target it names, and checks the result and what is around it.
namespace targets {

struct TargetCase {
    std::string name;
    bool needsRoot;                                          // mknod
    std::function<fs::path(const fs::path&)> prepare;        // returns the target
    std::string error;                                       // regex of the one-line failure; "" for success
    std::function<void(const fs::path&, const fs::path&)> check;  // (folder, target)
    // Writes kNew to the target and returns the failure: by default ARBO_writeFileAtomically; a
    // case with a reader on the other side (a FIFO, a pipe) brings its own.
    std::function<std::string(const fs::path&)> write = nullptr;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

const std::string kNew = "new\n";

bool isCharDevice(const fs::path& p) { return fs::is_character_file(fs::symlink_status(p)); }

// What a reader of `fd` holds once the writer is done.
std::string drained(int fd) {
    char got[64] = {};
    const ssize_t n = ::read(fd, got, sizeof got);
    ::close(fd);
    return std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
}

std::vector<TargetCase> targetCases() {
    return {
        // The old names were TARGET.tmp-PID-N with a counter from 0: links planted at them were
        // followed and the files they point to emptied.
        {"LinksAtGuessableTemporaryNamesAreNotFollowed", false,
         [](const fs::path& dir) {
             put(dir / "victim", kEarlier);
             for (int n = 0; n < 2000; ++n)
                 fs::create_symlink(dir / "victim", dir / ("t.txt.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n)));
             return dir / "t.txt";
         },
         "",
         [](const fs::path& dir, const fs::path& target) {
             EXPECT_EQ(slurp(dir / "victim"), kEarlier);
             EXPECT_EQ(slurp(target), kNew);
             EXPECT_FALSE(fs::is_symlink(target));
         }},
        // A replaced file once got 0666 less the umask, whatever its owner had set.
        {"ReplacedFileKeepsItsMode", false,
         [](const fs::path& dir) {
             put(dir / "t.txt", kEarlier);
             fs::permissions(dir / "t.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             return dir / "t.txt";
         },
         "",
         [](const fs::path&, const fs::path& target) {
             EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             EXPECT_EQ(slurp(target), kNew);
         }},
        // A link at the final name is replaced as `mv -T` replaces it; what it points to stays.
        {"LinkAtTheFinalNameIsReplacedAsMvDoes", false,
         [](const fs::path& dir) {
             put(dir / "victim", kEarlier);
             fs::create_symlink(dir / "victim", dir / "t.txt");
             return dir / "t.txt";
         },
         "",
         [](const fs::path& dir, const fs::path& target) {
             EXPECT_FALSE(fs::is_symlink(target));
             EXPECT_EQ(slurp(target), kNew);
             EXPECT_EQ(slurp(dir / "victim"), kEarlier);
         }},
        // A FIFO with a reader: once replaced by a regular file, the reader got nothing.
        {"FifoIsWrittenInPlace", false,
         [](const fs::path& dir) {
             const fs::path fifo = dir / "t.fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         "", [](const fs::path&, const fs::path& fifo) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))); },
         [](const fs::path& fifo) {
             const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
             EXPECT_GE(reader, 0);
             const std::string error = ARBO_writeFileAtomically(fifo, kNew);
             EXPECT_EQ(drained(reader), kNew);
             return error;
         }},
        // A descriptor of this process by its /proc name: written to, not renamed over.
        {"DescriptorNameWritesToTheDescriptor", false, [](const fs::path&) { return fs::path("unused"); }, "",
         nullptr,
         [](const fs::path&) {
             int pipeFds[2];
             EXPECT_EQ(::pipe(pipeFds), 0);
             const std::string error = ARBO_writeFileAtomically("/proc/self/fd/" + std::to_string(pipeFds[1]), kNew);
             ::close(pipeFds[1]);
             EXPECT_EQ(drained(pipeFds[0]), kNew);
             return error;
         }},
        // As root a device node was replaced by a regular file holding the text.
        {"CharacterDeviceIsWrittenInPlace", true,
         [](const fs::path& dir) {
             EXPECT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return dir / "null";
         },
         "", [](const fs::path&, const fs::path& target) { EXPECT_TRUE(isCharDevice(target)); }},
        // /dev/full takes nothing: once replaced with exit 0, now the failure is named.
        {"FullDeviceReportsItsFailure", true,
         [](const fs::path& dir) {
             EXPECT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
             return dir / "full";
         },
         "cannot write .*/full: No space left on device",
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(isCharDevice(target)); }},
        {"BlockDeviceIsRefused", true,
         [](const fs::path& dir) {
             EXPECT_EQ(::mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(7, 250)), 0);
             return dir / "disk";
         },
         "cannot write .*/disk: it is a block device",
         [](const fs::path&, const fs::path& target) { EXPECT_TRUE(fs::is_block_file(fs::symlink_status(target))); }},
        // A killed run's temporary file stayed for ever; only this program's names of this
        // target, of this machine and of a process that is gone, are removed.
        {"StaleTemporaryOfAKilledRunIsRemoved", false,
         [](const fs::path& dir) {
             char host[256] = {};
             ::gethostname(host, sizeof host - 1);
             std::string tag;
             for (const char* c = host; *c != '\0' && tag.size() < 64; ++c)
                 tag += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.') ? *c : '_';
             const pid_t gone = ::fork();
             if (gone == 0) ::_exit(0);
             ::waitpid(gone, nullptr, 0);
             const std::string mine = "t.txt.tmp-" + tag + "-";
             put(dir / (mine + std::to_string(gone) + "-0123456789abcdef"), kEarlier);  // stale
             put(dir / (mine + std::to_string(::getppid()) + "-0123456789abcdef"), kEarlier);  // alive
             put(dir / "t.txt.tmp-notours", kEarlier);
             put(dir / ("u.txt.tmp-" + tag + "-" + std::to_string(gone) + "-0123456789abcdef"), kEarlier);
             return dir / "t.txt";
         },
         "",
         [](const fs::path& dir, const fs::path&) {
             std::vector<std::string> left;
             for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
             // Gone: the stale name of t.txt. Kept: a live process's, a foreign name, another target's.
             EXPECT_EQ(left.size(), 4u) << ::testing::PrintToString(left);
             EXPECT_TRUE(fs::exists(dir / "t.txt.tmp-notours"));
             EXPECT_EQ(slurp(dir / "t.txt"), kNew);
        }},
    };
}

class Targets : public testing::TestWithParam<TargetCase> {};

TEST_P(Targets, WrittenOrRefusedNeverFollowedOrReplaced) {
    const TargetCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    const fs::path dir = arbo::test::scratchFolder();
    const fs::path target = c.prepare(dir);
    std::string error;
    if (c.write) {
        error = c.write(target);
    } else {
        // What the run is refused for beforehand; a full device only shows when written.
        EXPECT_EQ(ARBO_outputProblem(target).empty(), c.error.empty() || c.error.find("No space") != std::string::npos)
            << ARBO_outputProblem(target);
        error = ARBO_writeFileAtomically(target, kNew);
    }
    if (c.check) c.check(dir, target);
    if (c.error.empty()) EXPECT_EQ(error, "");
    else EXPECT_TRUE(std::regex_match(error, std::regex(c.error))) << error;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(AtomicWrites, Targets, testing::ValuesIn(targetCases()),
                         [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

}  // namespace targets
