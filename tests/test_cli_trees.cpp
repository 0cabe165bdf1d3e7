// The command line on named and ARFF data, saved trees with predict and show, and its comforts:
// reading options checked against the file, --version, the subcommand list, the seed printed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "arff_samples.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {

using Result = arbo::test::CommandResult;
using arbo::test::maskAddresses;
using arbo::test::readFile;
using arbo::test::runArbo;

// Another program (python3, dot) through the shell, as runArbo runs arbo.
Result runProgram(const std::string& command, const fs::path& folder) {
    // A pipe from popen carries only standard output, so the error text goes through a file in the
    // given folder. The redirection is added at the end, so in a line of several commands it would
    // cover just the last one.
    const fs::path err = folder / "program-stderr.txt";
    Result r;
    FILE* pipe = popen((command + " 2>'" + err.string() + "'").c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    // Reads until nothing more comes, so the length of the output does not matter: 5000 bytes
    // arrive as 4096 and then 904.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    // pclose waits for the program to end. Only then is the exit status known and the error file
    // complete, so the file is read after it.
    const int status = pclose(pipe);
    // The raw status packs several facts together. An ordinary exit is unpacked to its code;
    // anything else, such as an end by a signal, becomes -1, which no program can return as its
    // exit code.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readFile(err);
    return r;
}

// Returns the path of the written file, so a call can stand right inside the command line that
// uses it.
std::string file(const fs::path& folder, const std::string& name, const std::string& text) {
    return arbo::test::writeFile(folder / name, text);
}

// DOT identifiers are addresses: number them by first appearance.
std::string numberIdentifiers(const std::string& text) {
    // The same address gets the same number throughout, so the joins between nodes survive: "0xa1
    // -> 0xb2; 0xa1" turns into "N0 -> N1; N0".
    std::map<std::string, int> ids;
    std::string out;
    const std::regex address("0x[0-9a-f]+");
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), address); it != std::sregex_iterator(); ++it) {
        out += text.substr(last, static_cast<std::size_t>(it->position()) - last);
        out += 'N';
        // The new number is worked out before the insertion, so numbering starts at 0. An address
        // seen before keeps its entry, and first->second reads the number it already has.
        out += std::to_string(ids.emplace(it->str(), static_cast<int>(ids.size())).first->second);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + text.substr(last);
}

// Counts line breaks, so a last line without one is not counted: "a\nb" gives 1.
long lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// ---------------------------------------------------------------- reading options

struct UsageCase {
    // Becomes the end of the test's name, so it must be unique and may hold only letters, digits
    // and underscores.
    const char* name;
    std::string args;      // {csv} and {arff} stand for the weather files
    // Searched for anywhere in the error text, so the cases need not repeat the wording around it.
    std::string message;  // a part of the one line
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
class ReadingOptionErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ReadingOptionErrors, ExitWithTwoAndOneLineNamingTheOption) {
    const fs::path dir = arbo::test::scratchFolder();
    // Catches options that were quietly ignored or clamped to the last column.
    std::string args = GetParam().args;
    // The braces are escaped because they have a meaning of their own in a regular expression.
    // Every occurrence is replaced, so "predict {csv} {csv}" names the same file twice. Both
    // sample files are written for each case, whether it uses them or not.
    args = std::regex_replace(args, std::regex("\\{csv\\}"), file(dir, "weather.data", arbo::samples::kWeatherRows));
    args = std::regex_replace(args, std::regex("\\{arff\\}"), file(dir, "weather.arff", arbo::samples::kWeatherArff));
    const Result r = runArbo(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_LE(lines(r.err), 2) << r.err;
    // Nothing may be printed before the mistake is found.
    EXPECT_EQ(r.out, "");
}

// Columns count from 0, so a file of 5 ends at 4. Ignoring columns 0 and 1 leaves 3, and class
// column 3 is then outside although the file has one. The class is the last column unless told
// otherwise, so ignoring column 4 takes it away. The predict case gives a data file where the tree
// belongs, yet must report the column option with status 2, not the unusable tree.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingOptionErrors,
    ::testing::Values(
        UsageCase{"classOutside", "info {csv} --class-column 9", "--class-column 9 is outside the 5 columns"},
        UsageCase{"classOutsideAfterIgnoring", "evolve {csv} --ignore-columns 0,1 --class-column 3 --seed 1",
                  "--class-column 3 is outside the 3 columns"},
        UsageCase{"ignoredOutside", "info {csv} --ignore-columns 50", "--ignore-columns 50 is outside the 5 columns"},
        UsageCase{"ignoredClass", "info {csv} --ignore-columns 1,4", "--ignore-columns 4 leaves out the class"},
        UsageCase{"negativeColumn", "info {csv} --class-column -1", "must be at least 0"},
        UsageCase{"separatorTwoCharacters", "info {csv} --separator ab", "must be one character"},
        UsageCase{"separatorOnArff", "info {arff} --separator ';'", "--separator does not apply"},
        UsageCase{"headerOnArff", "info {arff} --header", "--header does not apply"},
        UsageCase{"unknownFormat", "info {csv} --format xls", "--format"},
        UsageCase{"predictColumns", "predict {csv} {csv} --ignore-columns 7", "--ignore-columns 7 is outside"},
        UsageCase{"fixedFileSuite", "experiment 3 --header", "--header does not apply to experiment 3"},
        UsageCase{"rangeMessage", "evolve {csv} --adult-selection 4", "must be 0, 1, 2 or 3, not 4"},
        UsageCase{"atLeastMessage", "experiment 1 {csv} --folds 1", "must be at least 2, not 1"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(CommandLineFormats, NonNominalArffAttributeIsAFailureNamingIt) {
    const fs::path dir = arbo::test::scratchFolder();
    // The name has a blank and is quoted in the file, so the message must show it as one name.
    const std::string path = file(dir, "numeric.arff", "@relation r\n@attribute 'heat index' numeric\n@attribute c {a,b}\n"
                                                   "@data\n1,a\n2,b\n");
    const Result r = runArbo("info " + path);
    // The command line is correct and the data is at fault, hence 1 and not 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("attribute 'heat index' of '" + path + "' is numeric"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
}

TEST(CommandLineFormats, InfoListsTheNamesAfterTheValues) {
    const fs::path dir = arbo::test::scratchFolder();
    // Column 0 is made the class, which the listing then puts last: age comes out as number 4, and
    // the other columns follow from 0 in their old order.
    const Result r = runArbo("info " + file(dir, "lenses.arff", arbo::samples::kLensesArff) + " --class-column 0");
    ASSERT_EQ(r.status, 0) << r.err;
    // The five attributes include the class.
    EXPECT_NE(r.out.find("Attributes: 5\nInstances: 8\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nNames:\n0 - spectacle prescrip\n1 - astigmatism\n2 - tear 'prod' rate\n"
                         "3 - contact-lenses\n4 - age\n"),
              std::string::npos)
        << r.out;
    // Without names the listing is as before: nothing after the values.
    const Result plain = runArbo("info " + file(dir, "weather.data", arbo::samples::kWeatherRows));
    // Rows without a header have no names to list.
    EXPECT_EQ(plain.out.find("Names:"), std::string::npos);
}

TEST(CommandLineFormats, ArffAndTheSameRowsAsCsvGiveIdenticalRuns) {
    const fs::path dir = arbo::test::scratchFolder();
    // The run reads only codes: an ARFF file, a CSV file with a header and one without must give
    // the same report and plot data; the pictures differ only where names label test nodes.
    const std::string arff = file(dir, "weather.arff", arbo::samples::kWeatherArff);
    const std::string named = file(dir, "named.csv", arbo::samples::kWeatherCsv);
    const std::string plain = file(dir, "plain.csv", arbo::samples::kWeatherRows);
    // The ending no longer tells the format here, so this file is read as ARFF only because of
    // --format.
    const std::string arffAsText = file(dir, "weather-arff.txt", arbo::samples::kWeatherArff);
    const std::string options = " --seed 5 --generations 15 --population 16 --dot --out ";
    // Each run has its own output folder, so the files of the four can be compared afterwards.
    const Result a = runArbo("evolve " + arff + options + (dir / "a").string());
    const Result n = runArbo("evolve " + named + " --header" + options + (dir / "n").string());
    const Result p = runArbo("evolve " + plain + options + (dir / "p").string());
    const Result f = runArbo("evolve " + arffAsText + " --format arff" + options + (dir / "f").string());
    // Passing pointers avoids copying the results, and a failed run stops the test before its
    // missing files are read.
    for (const Result* r : {&a, &n, &p, &f}) ASSERT_EQ(r->status, 0) << r->err;
    // The plain rows are the measure for the other three.
    EXPECT_EQ(maskAddresses(a.out), maskAddresses(p.out));
    EXPECT_EQ(maskAddresses(n.out), maskAddresses(p.out));
    EXPECT_EQ(maskAddresses(f.out), maskAddresses(p.out));
    EXPECT_EQ(readFile(dir / "a/plotData.dat"), readFile(dir / "p/plotData.dat"));
    for (const char* dot : {"treeLarge.dot", "treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot",
                            "treeTrafficTest.dot"}) {
        // Both of these runs know the names, so all five pictures must agree, labels included.
        EXPECT_EQ(numberIdentifiers(readFile(dir / "a" / dot)), numberIdentifiers(readFile(dir / "n" / dot)))
            << dot;
    }
    // The large tree is left out, as names label its test nodes; the other four must be the same
    // with names and without.
    for (const char* dot : {"treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"})
        EXPECT_EQ(numberIdentifiers(readFile(dir / "a" / dot)), numberIdentifiers(readFile(dir / "p" / dot)))
            << dot;
    // Test nodes: names with a header, numbers without.
    const std::string large = readFile(dir / "n/treeLarge.dot");
    const std::string unnamed = readFile(dir / "p/treeLarge.dot");
    // The boxes are the test nodes, so this asks for at least one that carries an attribute's
    // name.
    EXPECT_TRUE(std::regex_search(large, std::regex("label=\"(outlook|temperature|humidity|windy)\", shape=box")))
        << large;
    EXPECT_FALSE(std::regex_search(unnamed, std::regex("label=\"[a-z]+\", shape=box"))) << unnamed;
    // With each test label replaced by T, the two large trees must be the same. This shows that
    // the names change the labels and nothing else; the numbers 0 to 3 stand for the four
    // attributes.
    EXPECT_EQ(std::regex_replace(numberIdentifiers(large),
                                 std::regex("label=\"(outlook|temperature|humidity|windy)\", shape=box"), "T"),
              std::regex_replace(numberIdentifiers(unnamed), std::regex("label=\"[0-3]\", shape=box"), "T"));
}

// ---------------------------------------------------------------- saved trees

// A tree by hand in the documented format: outlook at the root, humidity under sunny.
const std::string kHandTree = "ARBO saved tree 1\n"
                              "attributes 4\n"
                              "names 1\n"
                              "training rows 14\n"
                              "attribute\toutlook\tsunny\tovercast\train\n"
                              "attribute\ttemperature\thot\tmild\tcool\n"
                              "attribute\thumidity\thigh\tnormal\n"
                              "attribute\twindy\tweak\tstrong\n"
                              "class\tplay\tno\tyes\n"
                              "nodes 6\n"
                              "test 0 3\n"
                              "  test 2 2\n"
                              "    end 0\n"
                              "    end 1\n"
                              "  end 1\n"
                              "  end 0\n";

// In the hand-made tree class 0 is no and class 1 is yes. Sunny leads on to humidity, where high
// gives no and normal gives yes; overcast gives yes and rain gives no.
TEST(CommandLineTrees, PredictWritesOneClassPerRowAndTheSummary) {
    const fs::path dir = arbo::test::scratchFolder();
    const std::string tree = file(dir, "hand.tree", kHandTree);
    const std::string data = file(dir, "rows.data",
                                  "sunny,hot,high,weak,no\n"
                                  "sunny,cool,normal,weak,yes\n"
                                  "overcast,hot,high,strong,yes\n"
                                  "rain,mild,high,weak,yes\n"
                                  "foggy,mild,high,weak,no\n"          // unseen on the tested root: no class
                                  "overcast,scorching,high,weak,yes\n"  // unseen, but not tested
                                  "sunny,hot,high,weak,maybe\n");       // a class the tree does not know
    const fs::path results = dir / "predict.csv";
    const Result r = runArbo("predict " + tree + " " + data + " --results " + results.string());
    ASSERT_EQ(r.status, 0) << r.err;
    // One line per row in the order of the data, with ? for foggy, which has no branch at the
    // root. The scorching row still gets yes, because the tree never tests the temperature.
    EXPECT_EQ(r.out, "no\nyes\nyes\nno\n?\nyes\nno\n");
    // Foggy and scorching are the two unseen values. The unknown class maybe is not counted among
    // them.
    EXPECT_NE(r.err.find("Rows: 7, with a value the tree has not seen: 2, without a prediction (?): 1\n"),
              std::string::npos)
        << r.err;
    // Rows 1, 2, 3 and 6 are right. The row without a prediction and the one with an unknown class
    // stay in the total, so it is 4 of 7 and not 4 of 5.
    EXPECT_NE(r.err.find("Accuracy: 4/7 (57.14%)\n"), std::string::npos) << r.err;
    // The cells add up to the seven rows. The unknown class gets a line of its own, and the
    // missing prediction is counted under (none), where its actual class was no.
    EXPECT_NE(r.err.find("actual \\ predicted  no  yes  (none)\n"
                         "no                   1    0       1\n"
                         "yes                  1    3       0\n"
                         "maybe                1    0       0\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;

    // Python's csv module reads the row in the shared results layout.
    const Result csv = runProgram("python3 -c \"import csv,sys; r=list(csv.DictReader(open(sys.argv[1]))); "
                           "print(len(r), r[0]['suite'], r[0]['correct'], r[0]['total'], r[0]['accuracy'], "
                           "r[0]['tree_size'], r[0]['training_rows'], r[0]['learner'] == sys.argv[2])\" " +
                               results.string() + " " + tree,
                           dir);
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The accuracy is written with full precision, 4/7, unlike the rounded percentage above. Size
    // 6 and 14 training rows come from the saved tree's own text, and the learner is the path of
    // the tree file as it was given.
    EXPECT_EQ(csv.out, "1 predict 4 7 0.5714285714285714 6 14 True\n");
    // arbo stats reads the row (one fold run is too few for its tests, which it says).
    const Result stats = runArbo("stats " + results.string() + " --baseline " + tree);
    // The baseline is the tree's path because that is the learner name in the row.
    EXPECT_NE(stats.err.find("1 fold run"), std::string::npos) << stats.err;

    // Without the class column: the same predictions, no accuracy.
    const Result bare = runArbo("predict " + tree + " " +
                            file(dir, "bare.data", "sunny,hot,high,weak\nfoggy,mild,high,weak\nrain,hot,high,weak\n"));
    ASSERT_EQ(bare.status, 0) << bare.err;
    // Four columns match the tree's four attributes, so the rows are taken as having no class.
    // Sunny with high humidity gives no, foggy has no branch, and rain gives no.
    EXPECT_EQ(bare.out, "no\n?\nno\n");
    EXPECT_EQ(bare.err.find("Accuracy"), std::string::npos);
}

TEST(CommandLineTrees, PredictRefusesDataOfAnotherWidthAndBadTreeFiles) {
    const fs::path dir = arbo::test::scratchFolder();
    const std::string tree = file(dir, "hand.tree", kHandTree);
    // Six columns fit neither the four attributes alone nor the four with a class.
    const Result wide = runArbo("predict " + tree + " " + file(dir, "wide.data", "a,b,c,d,e,f\n"));
    EXPECT_EQ(wide.status, 1);
    EXPECT_NE(wide.err.find("tests 4 attributes"), std::string::npos) << wide.err;
    // The arguments are swapped on purpose, so the data file stands where the tree is expected.
    const Result notTree = runArbo("predict " + file(dir, "weather.data", arbo::samples::kWeatherRows) + " " + tree);
    EXPECT_EQ(notTree.status, 1);
    EXPECT_NE(notTree.err.find("is not a saved tree"), std::string::npos) << notTree.err;
    const Result missing = runArbo("show " + (dir / "none.tree").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lines(missing.err), 1);
}

TEST(CommandLineTrees, EvolveAndAutoSaveTreesThatPredictAndShowRead) {
    const fs::path dir = arbo::test::scratchFolder();
    const std::string named = file(dir, "named.csv", arbo::samples::kWeatherCsv);
    const std::string plain = file(dir, "plain.csv", arbo::samples::kWeatherRows);
    const fs::path saved = dir / "best.tree";
    // The tree is saved from data with a header, so the names must travel with it into show and
    // predict.
    const Result e = runArbo("evolve " + named + " --header --seed 11 --generations 20 --population 16 --out " +
                         dir.string() + " --save-tree " + saved.string());
    ASSERT_EQ(e.status, 0) << e.err;
    // The picture written here is drawn by Graphviz at the end of the test.
    const Result shown = runArbo("show " + saved.string() + " --dot " + (dir / "shown.dot").string());
    ASSERT_EQ(shown.status, 0) << shown.err;
    // Every line is a branch "name = value", a leaf ends in ": class".
    std::istringstream text(shown.out);
    // "|   humidity = high: no" fits the first pattern, with one bar for each level down. The
    // second pattern is for a tree that is a single leaf, which prints only ": yes" or ": no".
    for (std::string line; std::getline(text, line);)
        EXPECT_TRUE(std::regex_match(line, std::regex("(\\|   )*(outlook|temperature|humidity|windy) = [a-zA-Z]+(: (yes|no))?"))
            || std::regex_match(line, std::regex(": (yes|no)")))
            << line;
    // The saved tree classifies the named file and the same rows without a header alike.
    const Result a = runArbo("predict " + saved.string() + " " + named + " --header");
    const Result b = runArbo("predict " + saved.string() + " " + plain);
    ASSERT_EQ(a.status, 0) << a.err;
    // Fourteen rows, so the header line was not classified as one of them.
    EXPECT_EQ(lines(a.out), 14);
    EXPECT_EQ(a.out, b.out);
    // Only the part from the accuracy on is compared. If either text had no accuracy, substr would
    // throw and the test would fail.
    EXPECT_EQ(a.err.substr(a.err.find("Accuracy")), b.err.substr(b.err.find("Accuracy")));

    const fs::path autoSaved = dir / "auto.tree";
    const Result au = runArbo("auto " + plain + " --seed 3 --out " + dir.string() + " --save-tree " + autoSaved.string());
    ASSERT_EQ(au.status, 0) << au.err;
    EXPECT_EQ(runArbo("show " + autoSaved.string()).status, 0);

    // A tree saved into an --out folder that the run itself creates.
    const fs::path fresh = dir / "new-out";
    for (const char* command : {"evolve --generations 2", "auto"}) {
        // Removed before each command; otherwise the second would find the folder the first one
        // made, and would not have to create it.
        fs::remove_all(fresh);
        const Result inOut = runArbo(std::string(command) + " " + plain + " --seed 2 --out " +
                                     fresh.string() + " --save-tree " + (fresh / "t.tree").string());
        EXPECT_EQ(inOut.status, 0) << command << ": " << inOut.err;
        EXPECT_TRUE(fs::exists(fresh / "t.tree")) << command;
    }

    // A save target that cannot be written fails before the run, naming it.
    const Result bad = runArbo("evolve " + plain + " --seed 1 --generations 1 --save-tree /nonexistent/folder/t.tree --out " +
                           dir.string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("/nonexistent/folder/t.tree"), std::string::npos) << bad.err;
    // No output at all: the run may not have started reporting before the target was found to be
    // unusable.
    EXPECT_EQ(bad.out, "");

    // Placed last, so without Graphviz only the drawing is left out and everything above has
    // already been checked.
    if (!arbo::test::graphvizInstalled()) GTEST_SKIP() << "Graphviz not installed";
    const Result drawn =
        runProgram("dot -Tsvg " + (dir / "shown.dot").string() + " -o " + (dir / "shown.svg").string(), dir);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(readFile(dir / "shown.svg").find("<svg"), std::string::npos);
}

// ---------------------------------------------------------------- comforts

TEST(CommandLineComforts, VersionAndTheListOfSubcommands) {
    const fs::path dir = arbo::test::scratchFolder();
    const Result v = runArbo("--version");
    EXPECT_EQ(v.status, 0);
    // The pattern has to match the whole output, so the version is the only thing printed and ends
    // its line.
    EXPECT_TRUE(std::regex_match(v.out, std::regex("arbo [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << v.out;
    // Close to a real name, but still refused: a subcommand must be written in full.
    const Result u = runArbo("evolv data/monks-1.data");
    EXPECT_EQ(u.status, 2);
    EXPECT_NE(u.err.find("unknown subcommand 'evolv'"), std::string::npos) << u.err;
    for (const char* sub : {"info", "evolve", "experiment", "auto", "study", "predict", "show"})
        EXPECT_NE(u.err.find(sub), std::string::npos) << sub;
    // The message and the whole list of subcommands share one line.
    EXPECT_EQ(lines(u.err), 1);
    // Calling the program with nothing is a usage error too, and the answer still names the
    // subcommands.
    const Result none = runArbo("");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("predict"), std::string::npos) << none.err;
}

TEST(CommandLineComforts, TheSeedFromTheClockIsPrintedAndRepeatsTheRun) {
    const fs::path dir = arbo::test::scratchFolder();
    const std::string plain = file(dir, "plain.csv", arbo::samples::kWeatherRows);
    // No seed is given here, so the first run has to choose one itself.
    const std::string options = " --generations 5 --population 8 --out " + dir.string();
    const Result clock = runArbo("evolve " + plain + options);
    ASSERT_EQ(clock.status, 0) << clock.err;
    std::smatch seed;
    // The digits are captured so that the second run can be given the very seed the first one
    // printed.
    ASSERT_TRUE(std::regex_search(clock.err, seed, std::regex("^seed ([0-9]+) \\(from the clock"))) << clock.err;
    const Result again = runArbo("evolve " + plain + options + " --seed " + seed[1].str());
    // A given seed is printed alone, without the remark about the clock. If there were no line
    // break, the length would wrap round to 0 and the empty text would fail the comparison.
    EXPECT_EQ(again.err.substr(0, again.err.find('\n') + 1), "seed " + seed[1].str() + "\n");
    EXPECT_EQ(maskAddresses(again.out), maskAddresses(clock.out));

    const Result experiment = runArbo("experiment 1 " + plain + " --times 1 --folds 2 --seed 4 --out " + dir.string());
    ASSERT_EQ(experiment.status, 0) << experiment.err;
    // "seed 4" and its line break are seven characters, so the seed has to be the first thing
    // written.
    EXPECT_EQ(experiment.err.substr(0, 7), "seed 4\n");
}

TEST(CommandLineComforts, TheManPageDescribesEverySubcommand) {
    // Made by help2man beside the program; catches a subcommand missing from its sections.
    const fs::path page = std::string(ARBO_CLI_PATH) + ".1";
    if (!fs::exists(page)) GTEST_SKIP() << "no man page (help2man not installed)";
    const std::string text = readFile(page);
    // Looks for the section heading and not just the word, since a name such as show could turn up
    // in ordinary text.
    for (const char* sub : {"info", "evolve", "experiment", "auto", "study", "predict", "show"})
        EXPECT_NE(text.find(std::string(".SS \"arbo ") + sub + "\""), std::string::npos) << sub;
    // The page's source writes each hyphen of an option with a backslash before it, so the search
    // text has them too.
    EXPECT_NE(text.find("\\-\\-save\\-tree"), std::string::npos);
}

}  // namespace
