// Saved trees: the text round trip, decisions after reading, the indented form, malformed files.
#include <gtest/gtest.h>

#include <string>

#include "engine/baselines/ARBO_ID3Classifier.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/tree/ARBO_SavedTree.hpp"
#include "support.hpp"

namespace {

// Hands back the path of the written file, ready for id3On. The callers pass different names, so
// neither overwrites the other's input.
std::string writeTemp(const std::string& name, const std::string& content) {
    return arbo::test::writeFile(arbo::test::scratchFolder() / name, content);
}

// ID3 on a file: a realistic tree of several levels over the file's coding.
struct Trained {
    ARBO_Data data;
    std::unique_ptr<ARBO_DecisionTree> tree;
};
// Trains on every row of the file, with none held out, because the tests compare trees and
// decisions, not accuracy. The data travels with the tree since writing a saved tree needs both.
Trained id3On(const std::string& path, ARBO_Data::Layout layout = {}) {
    Trained t{ARBO_Data(path, layout), nullptr};
    ARBO_ID3Classifier id3(t.data.instances, t.data.getNewFullAttributeScope());
    id3.makeTree();
    // The classifier is local and keeps its own tree, so a copy has to leave the function.
    t.tree = std::make_unique<ARBO_DecisionTree>(*id3.tree);
    return t;
}

const std::string kWeather = std::string(ARBO_TEST_DIR) + "/data/weather.data";

TEST(SavedTree, TextRoundTripKeepsStructureTextsAndDecisions) {
    // Catches a child order, a depth or a code lost between writing and reading.
    for (const std::string& path : {kWeather, std::string(ARBO_SHIPPED_DIR) + "/monks-2.data"}) {
        const Trained t = id3On(path);
        const ARBO_SavedTree saved(*t.tree, t.data, t.data.instanceCount);
        std::string error;
        const auto read = ARBO_SavedTree::parse(saved.text(), error);
        // Asserts rather than expects: the lines below dereference the result.
        ASSERT_TRUE(read) << error;
        // Writing the parsed tree again must give the same text, so a field that is written but
        // dropped on reading shows up here.
        EXPECT_EQ(read->text(), saved.text());
        EXPECT_EQ(read->tree->to_string(), t.tree->to_string());
        EXPECT_EQ(read->tree->size, t.tree->size);
        EXPECT_EQ(read->tree->classCount, t.tree->classCount);
        EXPECT_EQ(read->valueTexts.size(), t.data.intToStringMaps.size());
        for (const Instance& row : t.data.instances) {
            // The last element of a row is its class. It is cut off, so the tree decides from the
            // attributes alone.
            const std::span<const std::uint32_t> attributes(row.data(), row.size() - 1);
            ASSERT_EQ(read->tree->decide(attributes), t.tree->decide(attributes));
        }
    }
}

TEST(SavedTree, TextsWithSeparatorsAndNamesSurvive) {
    // Tabs, line feeds and backslashes inside value texts and names must not break the lines.
    const std::string path = writeTemp("odd.data", "x\\y,no\n\"q\",yes\nx\\y,no\n");
    Trained t = id3On(path, ARBO_Data::Layout{',', {}, -1, false, ARBO_Data::Format::delimited});
    // Set before the saved tree is built, which takes its names from the data. Two names cover one
    // attribute and the class.
    t.data.attributeNames = {"first\tname", "cl\\ass\nx"};
    const ARBO_SavedTree saved(*t.tree, t.data, t.data.instanceCount);
    std::string error;
    const auto read = ARBO_SavedTree::parse(saved.text(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->names, t.data.attributeNames);
    EXPECT_EQ(read->valueTexts.back(), saved.valueTexts.back());
    // The quotes belong to the value text. Codes follow first appearance: x\y is 0, "q" is 1, and
    // the repeated x\y adds none.
    EXPECT_EQ(read->codeOf(0, "\"q\""), 1);
    EXPECT_EQ(read->codeOf(0, "never seen"), -1);
}

TEST(SavedTree, IndentedTextNamesEveryBranch) {
    // The weather data's ID3 tree, worked out by hand: outlook, then humidity under sunny and
    // wind under rain.
    const std::string path = writeTemp("weather.csv", "outlook,temperature,humidity,wind,play\n" + arbo::test::readFile(kWeather));
    const Trained t = id3On(path, ARBO_Data::Layout{',', {}, -1, true, ARBO_Data::Format::delimited});
    const ARBO_SavedTree saved(*t.tree, t.data, t.data.instanceCount);
    // Each level below the root adds one bar prefix, and an end node's class follows the colon on
    // its branch's line.
    EXPECT_EQ(saved.indentedText(),
              "outlook = sunny\n"
              "|   humidity = high: no\n"
              "|   humidity = normal: yes\n"
              "outlook = overcast: yes\n"
              "outlook = rain\n"
              "|   wind = weak: yes\n"
              "|   wind = strong: no\n");
    ARBO_SavedTree unnamed(*t.tree, t.data, 0);
    unnamed.names.clear();
    // Without names the attribute's index stands in, while value texts stay. The 17 characters end
    // inside "sunny".
    EXPECT_EQ(unnamed.indentedText().substr(0, 17), "attribute 0 = sun");
}

struct Malformed {
    const char* name;
    std::string text;
    // A fragment that the error must contain, not the whole message.
    std::string message;
};
// Lets googletest print the case name when a test fails, not the bytes of the struct.
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }
class SavedTreeFaults : public ::testing::TestWithParam<Malformed> {};

TEST_P(SavedTreeFaults, AreErrorsWithTheLine) {
    std::string error;
    EXPECT_FALSE(ARBO_SavedTree::parse(GetParam().text, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

const std::string kHead = "ARBO saved tree 1\nattributes 1\nnames 0\ntraining rows 3\nattribute\t\ta\tb\nclass\t\tno\tyes\n";
// missingChildren and shortNodeList both lack the root's second child. In the first the count of 2
// matches the node lines, so the tree itself is incomplete; in the second the count of 3 promises
// a line that never comes. Likewise nodeAfterTree counts its surplus node and trailingText does
// not. The number in hugeCount does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedTreeFaults,
    ::testing::Values(Malformed{"empty", "", "not a saved tree"},
                      Malformed{"otherFile", "sunny,hot\n", "not a saved tree"},
                      Malformed{"noAttributes", "ARBO saved tree 1\nattributes 0\n", "line 2"},
                      Malformed{"badNames", "ARBO saved tree 1\nattributes 1\nnames 2\n", "line 3"},
                      Malformed{"noTrainingRows", "ARBO saved tree 1\nattributes 1\nnames 0\nattribute\t\ta\n", "line 4"},
                      Malformed{"missingClass", "ARBO saved tree 1\nattributes 1\nnames 0\ntraining rows 0\nattribute\t\ta\n",
                                "class"},
                      Malformed{"badEscape", "ARBO saved tree 1\nattributes 1\nnames 0\ntraining rows 0\nattribute\t\ta\\q\n",
                                "escape"},
                      Malformed{"attributeOutside", kHead + "nodes 1\ntest 1 0\n", "line 8"},
                      Malformed{"classOutside", kHead + "nodes 1\nend 2\n", "[-1, 1]"},
                      Malformed{"tooManyChildren", kHead + "nodes 4\ntest 0 3\nend 0\nend 1\nend 1\n", "at most 2"},
                      Malformed{"missingChildren", kHead + "nodes 2\ntest 0 2\nend 0\n", "lacks 1"},
                      Malformed{"shortNodeList", kHead + "nodes 3\ntest 0 2\nend 0\n", "ends after 2"},
                      Malformed{"nodeAfterTree", kHead + "nodes 2\nend 0\nend 1\n", "after the tree"},
                      Malformed{"trailingText", kHead + "nodes 1\nend 0\nend 1\n", "text after"},
                      Malformed{"hugeCount", kHead + "nodes 99999999999999999999\n", "nodes N"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST(SavedTree, CommentsAndIndentationAreIgnored) {
    std::string error;
    // The two end nodes are indented differently yet are siblings: nesting comes from the child
    // count in "test 0 2". The note and the blank line do not count towards the 3 nodes, and the
    // carriage return must not stick to the class number.
    const auto read = ARBO_SavedTree::parse(kHead + "# a note\nnodes 3\ntest 0 2\n    end 0\r\n\n  end 1\n", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->tree->to_string(), "root(d0:0) {end(d1:0),end(d1:1)}");
}

}  // namespace
