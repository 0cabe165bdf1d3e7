// The engine facade: loading, set-up, cycles, published values, comparison and export.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support.hpp"
#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/evolution/ARBO_Population.hpp"
#include "engine/export/ARBO_DotTreeWrapper.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"

namespace fs = std::filesystem;

namespace {

// Tests run at the same time: each writes into its own folder.
std::string writeFile(const std::string& name, const std::string& text) {
    return arbo::test::writeFile(arbo::test::scratchFolder("files") / name, text);
}

// Ten instances of three columns; the class is the last one.
std::string tenRows() {
    // The class alternates from yes to no, five of each. The rows a,x,yes and a,x,no contradict
    // each other, so no tree can classify all ten.
    return writeFile("facade-ten.data",
                     "a,x,yes\nb,x,no\na,y,yes\nb,y,no\na,x,yes\nc,x,no\na,y,yes\nb,x,no\nc,y,yes\na,x,no\n");
}

// Graphviz is the reader of the DOT files: a file it rejects is a failure.
void expectGraphvizAccepts(const fs::path& file) {
    // The skip returns from this helper only. The calling test is marked as skipped but still runs
    // the statements after the call.
    if (!arbo::test::graphvizInstalled()) GTEST_SKIP() << "Graphviz dot not installed";
    const fs::path err = fs::path(file).replace_extension(".err");
    const std::string command = "dot -Tsvg '" + file.string() + "' -o /dev/null 2>'" + err.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << file;
    std::ifstream messages(err);
    // Graphviz can warn and still exit with 0, so its message file must be empty as well.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(messages), {}), "") << file;
}

// GoogleTest builds a new fixture for each test, so no loaded data or population carries over from
// one test to the next.
class FacadeTest : public testing::Test {
protected:
    ARBO_Engine_Wrapper engine;
    fs::path out;

    void SetUp() override {
        out = arbo::test::scratchFolder();
        engine.settings.outputDirectory = out.string();
        engine.settings.seed = 42;
    }
    // Expects data_init to have run first. The result tells whether the engine accepted the data,
    // so a test can assert either outcome.
    bool setUp(float share) {
        ARBO_PopulationSettings run;
        run.populationSize = 10;
        run.trainingShare = share;
        return engine.populationInit(run).ok();
    }
};

TEST_F(FacadeTest, DataInitPublishesCountsAndListing) {
    // A count other than 0 beforehand proves that data_init resets it, rather than that it was
    // never touched.
    engine.cyclecount.set(7);
    engine.data_init(tenRows());
    EXPECT_EQ(engine.dataAttributesCountText.get(), "3");
    EXPECT_EQ(engine.dataInstancesCountText.get(), "10");
    // Codes follow first appearance in the file: yes gets 0 and no gets 1, where alphabetical
    // order would swap them.
    EXPECT_EQ(engine.dataAttributeValuesText.get(), "0 - a, b, c\n1 - x, y\n2 - yes, no\n");
    EXPECT_EQ(engine.cyclecount.get(), 0);
    // A second file replaces the first; a missing one publishes zero counts.
    engine.data_init(writeFile("facade-two.data", "p,q\nr,s\n"));
    EXPECT_EQ(engine.dataInstancesCountText.get(), "2");
    engine.data_init((arbo::test::scratchFolder("missing") / "no-such-file.data").string());
    EXPECT_EQ(engine.dataAttributesCountText.get(), "0");
    EXPECT_EQ(engine.dataInstancesCountText.get(), "0");
    EXPECT_EQ(engine.dataAttributeValuesText.get(), "");
    EXPECT_FALSE(setUp(0.8f));
}

TEST_F(FacadeTest, SetUpCutsComplementarySubsets) {
    struct Case {
        float share;
        std::size_t training, test;
    };
    // 0.7 in single precision lies just below 0.7: one instance fewer for training.
    for (const Case c : {Case{0.8f, 8, 2}, Case{0.7f, 6, 4}, Case{1.0f, 10, 0}}) {
        engine.data_init(tenRows());
        ASSERT_TRUE(setUp(c.share));
        // The share is cut down, not rounded: ten times 0.7f is about 6.9999999, which gives 6. A
        // product rounded back to single precision would already be 7.
        EXPECT_EQ(engine.trainingData->size(), c.training);
        EXPECT_EQ(engine.testData->size(), c.test);
        ASSERT_EQ(engine.testDataNoCategory->size(), c.test);
        for (std::size_t i = 0; i < c.test; ++i) {
            // The class is the last value of a row, so dropping it from a copy gives the row
            // expected at the same index of the class-free set.
            Instance withoutClass = (*engine.testData)[i];
            withoutClass.pop_back();
            EXPECT_EQ((*engine.testDataNoCategory)[i], withoutClass);
        }
        EXPECT_TRUE(engine.validationData->empty());
        engine.doEvolutionCycle();
        EXPECT_EQ(engine.cyclecount.get(), 1);
        EXPECT_EQ(engine.TESTinternalValidationAccuracy.get(), 0.0);
        EXPECT_EQ(engine.TESTmaxTreeSize.get(), 0.0);
        // With share 1.0 there are no test rows. The accuracy must then be a plain 0, since a NaN
        // from 0/0 would fail this comparison.
        if (c.test == 0) {
            EXPECT_EQ(engine.TESTvalidationAccuracy.get(), 0.0);
        }
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(engine.currentGenerationInfoText.get().rfind("Generation number 1\n", 0), 0u);
        EXPECT_EQ(engine.fitnessBest.get(), static_cast<double>(engine.population->bestAdult->fitness));
        engine.population_delete();
        // The second call checks that deleting is harmless when no population is left.
        engine.population_delete();
        EXPECT_EQ(engine.population, nullptr);
        EXPECT_EQ(engine.trainingData, nullptr);
    }
    // The plot data file holds what the population wrote since set-up.
    std::ifstream plot(out / "plotData.dat");
    std::string line;
    ASSERT_TRUE(std::getline(plot, line));
    EXPECT_EQ(line.rfind("0 ", 0), 0u);
}

TEST_F(FacadeTest, RefusesDataWithNothingToLearnFrom) {
    // The single column is the class, which leaves no attribute to split on.
    engine.data_init(writeFile("facade-one-column.data", "yes\nno\n"));
    EXPECT_FALSE(setUp(0.8f));
    EXPECT_EQ(engine.population, nullptr);
}

TEST_F(FacadeTest, ComparisonHasSevenLinesAndExportWritesFiveFiles) {
    engine.data_init(std::string(ARBO_SHIPPED_DIR) + "/monks-2.data");
    // This has to come before set-up, because the later export writes treeLarge.dot into the same
    // folder.
    EXPECT_FALSE(engine.exportTreeToDot());  // no population: nothing written
    EXPECT_FALSE(fs::exists(out / "treeLarge.dot"));
    ASSERT_TRUE(setUp(0.8f));
    for (int i = 0; i < 5; ++i) engine.doEvolutionCycle();
    engine.performanceFeedbackOutput();
    const std::string text = engine.resultsInfoText.get();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_EQ(text.rfind("ARBO OPT: ", 0), 0u);
    // The leading line breaks in the next two searches require those names to start a line after
    // the first.
    EXPECT_NE(text.find(")  Pruned: "), std::string::npos);
    EXPECT_NE(text.find("\nID3: "), std::string::npos);
    EXPECT_NE(text.find("\n17-Nearest: "), std::string::npos);
    EXPECT_TRUE(engine.exportTreeToDot());
    for (const char* name : {"treeLarge.dot", "treeSmall.dot", "treeVisual.dot", "treeTrafficTrain.dot", "treeTrafficTest.dot"}) {
        EXPECT_GT(fs::file_size(out / name), 20u) << name;
        expectGraphvizAccepts(out / name);
    }
    // An ID3 tree of the same data, in every style.
    ARBO_ID3Classifier id3(*engine.trainingData, engine.data->getNewFullAttributeScope());
    id3.makeTree();
    // A tree of one node would have no branches, and the exports below would show little.
    ASSERT_GT(id3.tree->size, 1);
    ARBO_DotTreeWrapper id3Picture(*id3.tree, engine.data->intToStringMaps);
    ASSERT_TRUE(id3Picture.exportToDot((out / "id3Large.dot").string()));
    ASSERT_TRUE(id3Picture.exportToDotSmall((out / "id3Small.dot").string()));
    ASSERT_TRUE(id3Picture.exportToDotTreelike((out / "id3Visual.dot").string()));
    ASSERT_TRUE(id3Picture.exportToDotTrafficAndAccu((out / "id3Traffic.dot").string()));
    for (const char* name : {"id3Large.dot", "id3Small.dot", "id3Visual.dot", "id3Traffic.dot"}) expectGraphvizAccepts(out / name);
}

// Published values are read whole while another thread writes them.
TEST(PublishedValues, ReadersNeverSeeATornValue) {
    ARBO_Published<std::string> text;
    ARBO_Published<double> number;
    // Each text repeats one letter and the lengths differ, so a mix of the two, or one with the
    // other's length, equals neither.
    const std::string a(4096, 'a'), b(8192, 'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            text.set(i % 2 ? a : b);
            number.set(i % 2 ? 1.5 : -2.25);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string t = text.get();
        // Empty text and 0.0 are accepted because the reader may get here before the writer's
        // first set. The two values are published separately, so they need not come from the same
        // round.
        ASSERT_TRUE(t.empty() || t == a || t == b);
        const double d = number.get();
        ASSERT_TRUE(d == 0.0 || d == 1.5 || d == -2.25);
    }
    // The writer loops until it sees this flag, so join would never return if it came first.
    stop = true;
    writer.join();
}

}  // namespace
