// The arbo command line: exit statuses, messages, and seeded runs against expected outputs.
#include <gtest/gtest.h>
#include "support.hpp"
#include "uci_data.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using arbo::test::maskAddresses;
using arbo::test::readFile;
using Result = arbo::test::CommandResult;

Result run(const std::string& args) { return arbo::test::runArbo(args); }

// DOT identifiers are addresses: number them by first appearance.
std::string numberIdentifiers(const std::string& text) {
    // Unlike blotting out the addresses, this keeps which node is joined to which: "0xa1 -> 0xb2;
    // 0xa1" becomes "N0 -> N1; N0". Two graphs are equal afterwards if they have the same form and
    // name their nodes in the same order.
    std::map<std::string, int> ids;
    std::string out;
    const std::regex address("0x[0-9a-f]+");
    auto begin = std::sregex_iterator(text.begin(), text.end(), address);
    // Marks the end of the last address handled; the text between it and the next match is copied
    // unchanged.
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += text.substr(last, static_cast<std::size_t>(it->position()) - last);
        // The size is read before the entry goes in, so the first address gets 0 and the next new
        // one 1. For an address already in the map nothing is inserted and the entry returned
        // holds its earlier number.
        auto [entry, fresh] = ids.emplace(it->str(), static_cast<int>(ids.size()));
        out += 'N';
        out += std::to_string(entry->second);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    // The text after the last address, or the whole text if there was none.
    return out + text.substr(last);
}

const std::string kWeather = std::string(ARBO_TEST_DIR) + "/data/weather.data";
// The folder that holds the UCI folder, found from the text of the path alone. For "/x/uci" it is
// "/x", but a closing slash as in "/x/uci/" would give "/x/uci" again, so the macro has to be set
// without one.
const fs::path kShared = fs::path(ARBO_UCI_DIR).parent_path();

TEST(CommandLine, UsageErrorsExitWithTwoAndOneLine) {
    // Each command has a single mistake, so the exit status can be traced to it. They cover a
    // missing argument, unknown words, text in place of a number, and values out of range such as
    // 1.5 for a share or 99999999999, which does not fit in 32 bits.
    const std::string cases[] = {
        "evolve",                                     // missing DATA
        "evolve " + kWeather + " --no-such-option",
        "evolve " + kWeather + " --population 1",
        "evolve " + kWeather + " --size-weight 0",
        "evolve " + kWeather + " --parent-selection 3",
        "evolve " + kWeather + " --adult-selection 4",
        "evolve " + kWeather + " --tournament 0",
        "evolve " + kWeather + " --mutation -1",
        "evolve " + kWeather + " --crossover abc",
        "evolve " + kWeather + " --training-share 1.5",
        "evolve " + kWeather + " --generations ten",
        "evolve " + kWeather + " --reject-worse 2",
        "evolve " + kWeather + " --population 99999999999",
        "info " + kWeather + " --separator ab",
        "frobnicate",
    };
    for (const std::string& args : cases) {
        const Result r = run(args);
        // Status 2 is for a wrong command line; problems with the data give 1, as the next test
        // expects.
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        // A search backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the program's name.
        EXPECT_EQ(r.err.rfind("arbo: ", 0), 0u) << args << "\n" << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << args;
    }
}

TEST(CommandLine, DataProblemsExitWithOneNamingTheFile) {
    // The folder itself serves as one of the bad inputs: it exists but is not a file to read.
    const fs::path files = arbo::test::scratchFolder();
    const std::string folder = files.string();
    const std::string missing = (files / "missing.data").string();
    const std::string empty = arbo::test::writeFile(files / "empty.data", "");
    const std::string oneColumn = arbo::test::writeFile(files / "one-column.data", "yes\nno\n");
    for (const std::string& path : {missing, empty, oneColumn, folder}) {
        for (const std::string command : {"evolve ", "info "}) {
            const Result r = run(command + path);
            // An empty file and a file with one column are enough for info, which only lists what
            // it finds. A missing file and a folder fail for both commands.
            if (command == "info " && path != missing && path != folder) {
                EXPECT_EQ(r.status, 0) << "info lists what it read: " << path;
                continue;
            }
            EXPECT_EQ(r.status, 1) << command << path;
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
            // Exactly one line break: the message is a single, finished line.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // On Linux no folder can be made under /proc, not even by root, so this fails whoever runs the
    // tests.
    const Result unwritable = run("evolve " + kWeather + " --out /proc/arbo-cannot-write");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("/proc/arbo-cannot-write"), std::string::npos);
}

TEST(CommandLine, HelpDescribesEveryOption) {
    const Result r = run("evolve --help");
    EXPECT_EQ(r.status, 0);
    // The list is kept by hand, so an option added to the program is checked only once it is named
    // here.
    for (const char* option : {"--generations", "--population", "--size-weight", "--mutation", "--crossover",
                               "--parent-selection", "--adult-selection", "--reject-worse", "--spice", "--tournament",
                               "--epsilon", "--training-share", "--seed", "--every", "--out", "--dot", "--separator",
                               "--class-column", "--ignore-columns"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run("--help").status, 0);
}

// A seeded run on a small file, with its expected output checked in: catches any drift in the
// order of random draws.
TEST(CommandLine, SeededEvolveRunMatchesItsExpectedOutput) {
    const fs::path out = arbo::test::scratchFolder();
    const Result r = run("evolve " + kWeather + " --seed 7 --generations 12 --population 12 --every 4 --out " + out.string());
    // An assertion, as the files compared below mean nothing after a failed run.
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path expected = fs::path(ARBO_TEST_DIR) / "golden" / "evolve-weather-seed7";
    // Both sides are masked, since the stored text holds the addresses of the run that made it.
    // The plot data is compared as it stands.
    EXPECT_EQ(maskAddresses(r.out), maskAddresses(readFile(expected / "stdout.txt")));
    EXPECT_EQ(readFile(out / "plotData.dat"), readFile(expected / "plotData.dat"));
    // The same seed gives the same run again.
    const Result again = run("evolve " + kWeather + " --seed 7 --generations 12 --population 12 --every 4 --out " + out.string());
    EXPECT_EQ(maskAddresses(again.out), maskAddresses(r.out));
}

// The evolve runs among the reference outputs, with `extra` options that must not change them.
void expectEvolveReferenceOutputs(const fs::path& golden, const std::string& extra) {
    // The extra options are joined straight to the folder name at the end of the command, so the
    // text must be empty or begin with a blank, as " --threads 3" does.
    const std::string d = fs::path(ARBO_UCI_DIR).string();
    const fs::path t = arbo::test::scratchFolder("tictactoe");
    const Result r = run("evolve " + d + "/tic-tac-toe.data --seed 101 --generations 30 --population 40 --every 10 --dot --out " +
                         t.string() + extra);
    // A failed assertion leaves only this helper, not the test that called it, so a second call
    // with other options still runs.
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path g = golden / "evolve-tictactoe-seed101";
    EXPECT_EQ(maskAddresses(r.out), maskAddresses(readFile(g / "stdout.txt")));
    EXPECT_EQ(readFile(t / "plotData.dat"), readFile(g / "plotData.dat"));
    // The pictures name their nodes by address, so they are compared with the addresses numbered.
    for (const char* dot : {"treeLarge.dot", "treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"})
        EXPECT_EQ(numberIdentifiers(readFile(t / dot)), numberIdentifiers(readFile(g / dot))) << dot;

    const fs::path v = arbo::test::scratchFolder("votes");
    // This run moves away from the defaults: the class is in the first column, and parent
    // selection, adult selection, tournament, epsilon and spice are all set.
    const Result votes = run("evolve " + d + "/house-votes-84.data --class-column 0 --seed 102 --generations 20 --population 25 "
                             "--parent-selection 1 --adult-selection 3 --tournament 4 --epsilon 0.3 --spice 0.2 --out " +
                             v.string() + extra);
    ASSERT_EQ(votes.status, 0) << votes.err;
    EXPECT_EQ(maskAddresses(votes.out), maskAddresses(readFile(golden / "evolve-votes-seed102" / "stdout.txt")));
    EXPECT_EQ(readFile(v / "plotData.dat"), readFile(golden / "evolve-votes-seed102" / "plotData.dat"));

    // ES2 with no validation part rolls back in the cycle on the last generation, before any
    // snapshot exists: the report must still count the roll-back and fail the offspring.
    const fs::path b = arbo::test::scratchFolder("es2-balance");
    const Result es2 = run("evolve " + d + "/balance-scale.data --seed 4242 --population-kind es2 --population 3 "
                           "--generations 16 --training-share 0 --out " + b.string() + extra);
    ASSERT_EQ(es2.status, 0) << es2.err;
    EXPECT_EQ(maskAddresses(es2.out), maskAddresses(readFile(golden / "evolve-es2-balance-seed4242" / "stdout.txt")));
    EXPECT_EQ(readFile(b / "plotData.dat"), readFile(golden / "evolve-es2-balance-seed4242" / "plotData.dat"));
}

// The reference outputs that sit beside the repository, when they are there.
TEST(CommandLine, ReferenceOutputs) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    const fs::path golden = kShared / "golden";
    // The data can be there without the reference outputs, so they are looked for separately.
    if (!fs::exists(golden)) GTEST_SKIP() << "no reference outputs at " << golden;
    const std::string d = fs::path(ARBO_UCI_DIR).string();
    EXPECT_EQ(run("info " + d + "/car.data").out, readFile(golden / "info-car.txt"));
    // The blank is quoted for the shell, so that it reaches the program as the separator.
    EXPECT_EQ(run("info " + d + "/monks-3.train --separator ' ' --class-column 0 --ignore-columns 7").out,
              readFile(golden / "info-monks-3-train.txt"));
    expectEvolveReferenceOutputs(golden, "");
}

// The same runs bred in two steps on three threads (these small trees would otherwise be bred
// child by child), and child by child throughout.
TEST(CommandLine, ReferenceOutputsWhateverTheThreads) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    const fs::path golden = kShared / "golden";
    if (!fs::exists(golden)) GTEST_SKIP() << "no reference outputs at " << golden;
    // Both calls compare with the same stored files, so the runs on three threads and on one must
    // also equal each other.
    expectEvolveReferenceOutputs(golden, " --threads 3");
    expectEvolveReferenceOutputs(golden, " --threads 1");
}

}  // namespace

namespace {
// --render hands every DOT file to Graphviz; a folder name with blanks stays one argument.
TEST(CommandLine, RenderDrawsEveryPictureWithGraphviz) {
    if (!arbo::test::graphvizInstalled()) GTEST_SKIP() << "Graphviz dot not installed";
    // The name holds blanks, a semicolon and a command substitution. If the program passed it to a
    // shell unquoted, the shell would split it and create a file named pwned.
    const fs::path out = arbo::test::scratchFolder() / "cli render; $(touch pwned)";
    // The single quotes keep the test's own shell from reading the name, so it reaches the program
    // unchanged.
    const Result r = run("evolve " + kWeather + " --seed 3 --generations 4 --population 8 --render svg --out '" + out.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"treeLarge", "treeSmall", "treeVisual", "treeTrafficTrain", "treeTrafficTest"}) {
        const fs::path svg = out / (std::string(name) + ".svg");
        ASSERT_TRUE(fs::exists(svg)) << svg;
        // Looks inside the file, because an empty or broken picture would exist as well.
        EXPECT_NE(readFile(svg).find("<svg"), std::string::npos) << svg;
    }
    // The path is relative: the program inherits the test's working folder, and that is where the
    // substitution would have left the file.
    EXPECT_FALSE(fs::exists("pwned"));
}
}  // namespace
