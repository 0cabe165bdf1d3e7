// Data set reading, coding, shuffling, subsets, listing and saving.
#include <gtest/gtest.h>
#include "uci_data.hpp"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace fs = std::filesystem;

namespace {

// A fresh folder per test; removed with the fixture.
class DataTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = arbo::test::scratchFolder(); }
    std::string dir_str() const { return dir_.string(); }

    // Writes `content` byte for byte and returns the path.
    std::string write(const std::string& name, const std::string& content) const {
        return arbo::test::writeFile(dir_ / name, content);
    }

    ARBO_Data read(const std::string& content, char separator = ',', std::vector<std::int32_t> ignored = {},
                   std::int32_t classIndex = -1) const {
        return ARBO_Data(write("in.data", content), separator, ignored, classIndex, {});
    }

    fs::path dir_;
};

// Reads a file and returns what it printed on the standard output.
std::string capturedRead(const std::string& path, ARBO_Data& out, char separator = ',',
                         std::vector<std::int32_t> ignored = {}, std::int32_t classIndex = -1) {
    ::testing::internal::CaptureStdout();
    out = ARBO_Data(path, separator, ignored, classIndex, {});
    return ::testing::internal::GetCapturedStdout();
}

std::string fileText(const std::string& path) { return arbo::test::readFile(path); }

// The invariants every reader result must keep, whatever the input.
void expectConsistent(const ARBO_Data& d) {
    ASSERT_EQ(d.instanceCount, static_cast<std::int64_t>(d.instances.size()));
    ASSERT_EQ(d.intToStringMaps.size(), d.stringToIntMaps.size());
    ASSERT_EQ(d.intToStringMaps.size(), d.attributeValueLists.size());
    for (std::size_t a = 0; a < d.intToStringMaps.size(); ++a) {
        ASSERT_EQ(d.intToStringMaps[a].size(), d.stringToIntMaps[a].size());
        ASSERT_EQ(d.attributeValueLists[a].size(), d.intToStringMaps[a].size());
        for (std::size_t v = 0; v < d.attributeValueLists[a].size(); ++v) {
            ASSERT_EQ(d.attributeValueLists[a][v], static_cast<std::int32_t>(v));
            ASSERT_EQ(d.stringToIntMaps[a].at(d.intToStringMaps[a].at(static_cast<std::int32_t>(v))),
                      static_cast<std::int32_t>(v));
        }
    }
    for (const Instance& row : d.instances) {
        ASSERT_EQ(static_cast<std::int64_t>(row.size()), d.attributeCount);
        for (std::size_t a = 0; a < row.size(); ++a) {
            ASSERT_LT(a, d.intToStringMaps.size());
            ASSERT_TRUE(d.intToStringMaps[a].count(static_cast<std::int32_t>(row[a])));
        }
    }
}

// ---------------------------------------------------------------- split

struct SplitCase {
    const char* what;
    std::string line;
    char separator;
    std::vector<std::string> tokens;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }
class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Tokens) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(ARBO_Data::split(c.line, c.separator), c.tokens) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        // plain fields
        SplitCase{"plain", "a,b,c", ',', {"a", "b", "c"}},
        // empty fields would shift every later attribute
        SplitCase{"double and edge separators", ",,a,,b,,", ',', {"a", "b"}},
        // a CR line end must not become part of the last value
        SplitCase{"carriage return", "a,b\r", ',', {"a", "b"}},
        // TAB separates whatever the separator
        SplitCase{"tab", "a\tb,c", ',', {"a", "b", "c"}},
        // spaces are value characters with a comma separator
        SplitCase{"spaces kept", " a, b ", ',', {" a", " b "}},
        // the space-separated layout with a leading space
        SplitCase{"space separator", " 1 2  3 data_4", ' ', {"1", "2", "3", "data_4"}},
        // nothing after the first NUL is read
        SplitCase{"nul stops", std::string("a,b\0c,d", 7), ',', {"a", "b"}},
        // another separator leaves commas inside values
        SplitCase{"other separator", "a;b,c", ';', {"a", "b,c"}},
        SplitCase{"empty", "", ',', {}}));

// ---------------------------------------------------------------- reading

TEST_F(DataTest, CrLfAndMissingLastLineFeedGiveTheSameDataSet) {
    // CR must be dropped, and the last line counts without its line feed.
    const ARBO_Data lf = read("a,b,yes\nc,b,no\n");
    const ARBO_Data crlf = read("a,b,yes\r\nc,b,no\r\n");
    const ARBO_Data noEnd = read("a,b,yes\nc,b,no");
    for (const ARBO_Data* d : {&crlf, &noEnd}) {
        EXPECT_EQ(d->to_string(), lf.to_string());
        EXPECT_EQ(d->attributeValues_to_string(), lf.attributeValues_to_string());
        EXPECT_EQ(d->instanceCount, 2);
    }
}

TEST_F(DataTest, DoubleSeparatorsAndTrailingSeparatorAddNothing) {
    // Empty fields would shift columns or make the line too long.
    const ARBO_Data single = read("a,b,c\nd,e,f\n");
    const ARBO_Data doubled = read("a,,b,c,\n,d,e,,f,,\n");
    EXPECT_EQ(doubled.to_string(), single.to_string());
    EXPECT_EQ(doubled.attributeValues_to_string(), single.attributeValues_to_string());
}

TEST_F(DataTest, LeadingSpaceIsADifferentValue) {
    // Keys compare byte by byte: no trimming.
    const ARBO_Data d = read("a,x\n a,x\n");
    EXPECT_EQ(d.to_string(), "0,0\n1,0\n");
    EXPECT_EQ(d.intToStringMaps[0].at(1), " a");
}

TEST_F(DataTest, ClassIndexZeroMovesFirstColumnToTheEnd) {
    // Codes and maps must both move; attribute types must not.
    const ARBO_Data d = read("yes,a,x\nno,b,x\nyes,b,y\n", ',', {}, 0);
    EXPECT_EQ(d.to_string(), "0,0,0\n1,0,1\n1,1,0\n");
    EXPECT_EQ(d.attributeValues_to_string(), "0 - a, b\n1 - x, y\n2 - yes, no\n");
    EXPECT_EQ(d.stringToIntMaps.back().at("no"), 1);
    EXPECT_EQ(d.attributeValueLists.back(), (ARBO_Data::ValueList{0, 1}));
    EXPECT_EQ(d.attributeTypes, std::vector<attributeType>(3, categorical));
}

struct ClassIndexCase {
    const char* what;
    std::int32_t classIndex;
    const char* coded;
};

void PrintTo(const ClassIndexCase& c, std::ostream* os) { *os << c.what; }
class ClassIndexTest : public DataTest, public ::testing::WithParamInterface<ClassIndexCase> {};

TEST_P(ClassIndexTest, OnlyInnerColumnsMove) {
    const ClassIndexCase& c = GetParam();
    const ARBO_Data d = read("a,x,p\nb,y,p\n", ',', {}, c.classIndex);
    EXPECT_EQ(d.to_string(), c.coded) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassIndexTest,
    ::testing::Values(
        // the usual "class already last"
        ClassIndexCase{"minus one", -1, "0,0,0\n1,1,0\n"},
        // naming the last column is not a move
        ClassIndexCase{"last column", 2, "0,0,0\n1,1,0\n"},
        // out of range must neither move nor crash
        ClassIndexCase{"too large", 7, "0,0,0\n1,1,0\n"},
        // negative other than -1 reads as a huge unsigned index
        ClassIndexCase{"negative", -5, "0,0,0\n1,1,0\n"},
        // a middle column moves, the later ones close up
        ClassIndexCase{"middle", 1, "0,0,0\n1,0,1\n"}));

TEST_F(DataTest, ClassIndexCountsAfterIgnoredColumns) {
    // The space layout: class first, an id column to drop.
    const ARBO_Data d = read(" 1 a x data_1\n 0 b x data_2\n", ' ', {3}, 0);
    EXPECT_EQ(d.attributeCount, 3);
    EXPECT_EQ(d.to_string(), "0,0,0\n1,0,1\n");
    EXPECT_EQ(d.attributeValues_to_string(), "0 - a, b\n1 - x\n2 - 1, 0\n");
}

struct IgnoreCase {
    const char* what;
    std::vector<std::int32_t> ignored;
    const char* listing;
};

void PrintTo(const IgnoreCase& c, std::ostream* os) { *os << c.what; }
class IgnoreTest : public DataTest, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(IgnoreTest, IgnoredPositionsAreASet) {
    const IgnoreCase& c = GetParam();
    const ARBO_Data d = read("a,b,c,d\n", ',', c.ignored);
    EXPECT_EQ(d.attributeValues_to_string(), c.listing) << c.what;
    expectConsistent(d);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoreTest,
    ::testing::Values(
        // a repeated position must not drop a second column
        IgnoreCase{"repeated", {1, 1}, "0 - a\n1 - c\n2 - d\n"},
        // order of the list does not matter
        IgnoreCase{"unordered", {3, 0}, "0 - b\n1 - c\n"},
        // negative and too-large positions match no token
        IgnoreCase{"out of range", {-1, 9}, "0 - a\n1 - b\n2 - c\n3 - d\n"},
        // every column ignored leaves no attribute
        IgnoreCase{"all", {0, 1, 2, 3}, ""}));

TEST_F(DataTest, RejectedLineIsReportedWithItsLineNumber) {
    // Message text, the line number and the kept count.
    ARBO_Data d;
    const std::string out = capturedRead(write("r.data", "a,b\na,b,c\nc,d\n"), d);
    EXPECT_EQ(out, "Rejected entry number 2 (Wrong size, 3 vs 2)\n");
    EXPECT_EQ(d.instanceCount, 2);
    EXPECT_EQ(d.to_string(), "0,0\n1,1\n");
}

TEST_F(DataTest, EmptyLinesCountInLineNumbers) {
    // Empty lines are numbered, and a short line is reported with its code count.
    ARBO_Data d;
    const std::string out = capturedRead(write("e.data", "a,b\n\nx\nc,d\n"), d);
    EXPECT_EQ(out, "Rejected entry number 2 (Wrong size, 0 vs 2)\nRejected entry number 3 (Wrong size, 1 vs 2)\n");
    EXPECT_EQ(d.instanceCount, 2);
}

TEST_F(DataTest, ValueOnlyInShortRejectedLineKeepsItsCode) {
    // Lines are coded before their length is checked.
    ARBO_Data d;
    capturedRead(write("v.data", "a,b\nz\nc,d\n"), d);
    EXPECT_EQ(d.attributeValues_to_string(), "0 - a, z, c\n1 - b, d\n");
    EXPECT_EQ(d.getNewFullAttributeScope(), (AttributeScope{3, 2}));
    EXPECT_EQ(d.to_string(), "0,0\n2,1\n");
}

TEST_F(DataTest, TooLongRejectedLineAddsNoAttributes) {
    // Positions up to the first line's width are coded; nothing beyond.
    ARBO_Data d;
    const std::string out = capturedRead(write("l.data", "a,b\nq,r,s,t\nc,d\n"), d);
    EXPECT_EQ(out, "Rejected entry number 2 (Wrong size, 4 vs 2)\n");
    EXPECT_EQ(d.intToStringMaps.size(), 2u);
    EXPECT_EQ(d.stringToIntMaps.size(), 2u);
    EXPECT_EQ(d.attributeValueLists.size(), 2u);
    EXPECT_EQ(d.attributeValues_to_string(), "0 - a, q, c\n1 - b, r, d\n");
    expectConsistent(d);
}

TEST_F(DataTest, EmptyFirstLineFixesZeroAttributes) {
    // Later non-empty lines are rejected, later empty lines stored as empty instances.
    ARBO_Data d;
    const std::string out = capturedRead(write("z.data", "\nx,y\n\n"), d);
    EXPECT_EQ(out, "Rejected entry number 2 (Wrong size, 2 vs 0)\n");
    EXPECT_EQ(d.attributeCount, 0);
    EXPECT_EQ(d.instanceCount, 2);
    EXPECT_TRUE(d.intToStringMaps.empty());
    EXPECT_EQ(d.to_string(), "\n\n");
}

TEST_F(DataTest, AttributeTypesAreStoredAsGiven) {
    // Given kinds are kept (not moved, not resized); no kinds give one 0 per attribute.
    const std::string path = write("t.data", "a,b,c\n");
    const ARBO_Data given(path, ',', {}, 0, {categorical});
    EXPECT_EQ(given.attributeTypes.size(), 1u);
    const ARBO_Data none(path, ',', {}, 0, {});
    EXPECT_EQ(none.attributeTypes, std::vector<attributeType>(3, categorical));
}

TEST_F(DataTest, UnreadableOrEmptyInputGivesAnEmptyDataSet) {
    // Missing file, a folder and an empty file: counts 0, no maps, nothing printed.
    const std::vector<std::string> paths = {(dir_ / "missing.data").string(), dir_str(), write("empty.data", "")};
    for (const std::string& path : paths) {
        ARBO_Data d;
        EXPECT_EQ(capturedRead(path, d), "") << path;
        EXPECT_EQ(d.attributeCount, 0) << path;
        EXPECT_EQ(d.instanceCount, 0) << path;
        EXPECT_TRUE(d.intToStringMaps.empty()) << path;
        EXPECT_TRUE(d.attributeTypes.empty()) << path;
    }
}

TEST_F(DataTest, HostileInputKeepsTheInvariants) {
    // Binary bytes, NULs, a 1 MB line and many lines must neither crash nor break the maps.
    std::string binary;
    for (int i = 0; i < 4096; ++i) {
        binary += static_cast<char>((i * 7919 + 13) % 256);
    }
    const std::string nuls = std::string("a,b\0x,y,z\nc,d\n\0\0\0\n", 18);
    std::string longToken(1 << 20, 'v');
    std::string longLine;
    for (int i = 0; i < 1024; ++i) {
        longLine += std::string(1023, static_cast<char>('a' + i % 26)) + ",";
    }
    std::string manyLines;
    for (int i = 0; i < 100000; ++i) {
        manyLines += std::to_string(i % 7) + "," + std::to_string(i % 3) + "," + (i % 2 ? "y" : "n") + "\n";
    }
    struct Case {
        const char* what;
        std::string content;
        std::int64_t attributes;
        std::int64_t rows;
    };
    const std::vector<Case> cases = {
        {"binary", binary, -1, -1},
        // split stops at the NUL, so line 1 has two values
        {"nul bytes", nuls, 2, 2},
        {"1 MB token", longToken + "\n" + longToken + "x\n", 1, 2},
        // a 1 MB line that is too long must not add 1000 attributes
        {"1 MB rejected line", "a,b\n" + longLine + "\nc,d\n", 2, 2},
        {"100000 lines", manyLines, 3, 100000},
        {"only line feeds", "\n\n\n\n", 0, 4},
    };
    for (const Case& c : cases) {
        ARBO_Data d;
        capturedRead(write("h.data", c.content), d);
        SCOPED_TRACE(c.what);
        expectConsistent(d);
        if (c.attributes >= 0) {
            EXPECT_EQ(d.attributeCount, c.attributes);
            EXPECT_EQ(d.instanceCount, c.rows);
        }
        EXPECT_EQ(static_cast<std::int64_t>(d.intToStringMaps.size()), d.attributeCount);
    }
}

// ---------------------------------------------------------------- second constructor

TEST_F(DataTest, SecondConstructorContinuesTheCoding) {
    // Known texts keep the training codes, new ones get the next free code, columns are
    // moved back and forth around the class, and the training maps stay as they were.
    const ARBO_Data train = read("yes,a,x\nno,b,x\n", ',', {}, 0);
    const auto mapsBefore = train.intToStringMaps;
    const auto inverseBefore = train.stringToIntMaps;
    const auto listsBefore = train.attributeValueLists;
    const ARBO_Data test(write("test.data", "no,c,x\nmaybe,a,y\nyes,b,x\n"), train.attributeValueLists,
                         train.intToStringMaps, train.stringToIntMaps, ',', {}, 0, {});
    EXPECT_EQ(test.to_string(), "2,0,1\n0,1,2\n1,0,0\n");
    EXPECT_EQ(test.attributeValues_to_string(), "0 - a, b, c\n1 - x, y\n2 - yes, no, maybe\n");
    EXPECT_EQ(test.highestValueCodes, (std::vector<std::int32_t>{2, 2, 1}));
    expectConsistent(test);
    EXPECT_EQ(train.intToStringMaps, mapsBefore);
    EXPECT_EQ(train.stringToIntMaps, inverseBefore);
    EXPECT_EQ(train.attributeValueLists, listsBefore);
}

TEST_F(DataTest, SecondConstructorOnWiderFileStartsNewAttributes) {
    // A column beyond the copied ones starts at code 0.
    const ARBO_Data train = read("a,x\n");
    const ARBO_Data test(write("w.data", "b,x,new\n"), train.attributeValueLists, train.intToStringMaps,
                         train.stringToIntMaps, ',', {}, -1, {});
    EXPECT_EQ(test.to_string(), "1,0,0\n");
    EXPECT_EQ(test.attributeCount, 3);
    EXPECT_EQ(test.attributeTypes.size(), 3u);
}

TEST_F(DataTest, SecondConstructorOnMissingFileKeepsFileOrder) {
    // With no stored instance the class maps stay where the move-back put them.
    const ARBO_Data train = read("yes,a\nno,b\n", ',', {}, 0);
    const ARBO_Data test((dir_ / "missing").string(), train.attributeValueLists, train.intToStringMaps,
                         train.stringToIntMaps, ',', {}, 0, {});
    EXPECT_EQ(test.instanceCount, 0);
    EXPECT_EQ(test.attributeValues_to_string(), "0 - yes, no\n1 - a, b\n");
}

// ---------------------------------------------------------------- shuffling

DataRows numberedRows(std::uint32_t n) {
    DataRows rows;
    for (std::uint32_t i = 0; i < n; ++i) {
        rows.push_back({i, i % 3});
    }
    return rows;
}

// The order as the plain remove-from-the-remaining-list procedure gives it (on row numbers,
// so the erase stays cheap).
DataRows referenceShuffle(const DataRows& rows) {
    std::vector<std::size_t> remaining(rows.size());
    for (std::size_t i = 0; i < remaining.size(); ++i) {
        remaining[i] = i;
    }
    DataRows result;
    while (!remaining.empty()) {
        const int i = testStream.indexBelow(static_cast<int>(remaining.size()));
        result.push_back(rows[remaining[static_cast<std::size_t>(i)]]);
        remaining.erase(remaining.begin() + i);
    }
    return result;
}

TEST(DataShuffle, MatchesTheReferenceOrderAndDrawsNMinusOneNumbers) {
    // Draw count and order must equal the erase-based procedure for every size.
    for (const std::uint32_t n : {0u, 1u, 2u, 3u, 7u, 64u, 100u, 1000u, 12960u}) {
        SCOPED_TRACE(n);
        const unsigned seed = 1000 + n;
        testStream = arbo::rng::Generator(seed);
        std::vector<int> draws;
        for (std::uint32_t i = 0; i <= n; ++i) {
            draws.push_back(testStream.draw());
        }
        testStream = arbo::rng::Generator(seed);
        const DataRows expected = referenceShuffle(numberedRows(n));

        ARBO_Data d;
        d.instances = numberedRows(n);
        d.instanceCount = n;
        testStream = arbo::rng::Generator(seed);
        d.randomizeDataOrder(testStream);
        EXPECT_EQ(d.instances, expected);
        EXPECT_EQ(d.instanceCount, n);
        // The next raw draw is the (n-1)-th of the sequence (0-based): exactly n-1 were used.
        EXPECT_EQ(testStream.draw(), draws[n == 0 ? 0 : n - 1]);
    }
}

TEST(DataShuffle, SameSeedSameOrder) {
    // Repeatable runs depend on it.
    ARBO_Data a;
    ARBO_Data b;
    a.instances = b.instances = numberedRows(50);
    testStream = arbo::rng::Generator(7);
    a.randomizeDataOrder(testStream);
    testStream = arbo::rng::Generator(7);
    b.randomizeDataOrder(testStream);
    EXPECT_EQ(a.instances, b.instances);
    EXPECT_NE(a.instances, numberedRows(50));
}

TEST(DataShuffle, RandomIntegerDrawsOnlyForARange) {
    // An empty range takes no draw; a range takes one, reduced modulo its width.
    testStream = arbo::rng::Generator(11);
    const int first = testStream.draw();
    const int second = testStream.draw();
    testStream = arbo::rng::Generator(11);
    EXPECT_EQ(ARBO_Data::random_integer(5, 5, testStream), 5);
    EXPECT_EQ(ARBO_Data::random_integer(4, 2, testStream), 4);
    EXPECT_EQ(ARBO_Data::random_integer(-3, 6, testStream), -3 + first % 10);
    EXPECT_EQ(testStream.draw(), second);
}

// ---------------------------------------------------------------- subsets

struct FractionCase {
    const char* what;
    double from;
    double to;
    std::uint32_t first;
    std::size_t count;
};

void PrintTo(const FractionCase& c, std::ostream* os) { *os << c.what; }
class FractionTest : public ::testing::TestWithParam<FractionCase> {};

TEST_P(FractionTest, CutsTenInstances) {
    const FractionCase& c = GetParam();
    ARBO_Data d;
    d.instances = numberedRows(10);
    const DataRows subset = d.getNewTrainingSubset(c.from, c.to);
    ASSERT_EQ(subset.size(), c.count) << c.what;
    if (c.count > 0) {
        EXPECT_EQ(subset.front()[0], c.first) << c.what;
        EXPECT_EQ(subset.back()[0], c.first + c.count - 1) << c.what;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, FractionTest,
    ::testing::Values(
        // the default training share
        FractionCase{"0 to 0.8", 0.0, 0.8, 0, 8},
        // its complement: together they cover every instance once
        FractionCase{"0.8 to 1", 0.8, 1.0, 8, 2},
        // single-precision 0.7 widens to 0.699999988 and truncates to 6
        FractionCase{"float 0.7", 0.0, static_cast<double>(0.7f), 0, 6},
        FractionCase{"0 to 0", 0.0, 0.0, 0, 0},
        FractionCase{"1 to 1", 1.0, 1.0, 0, 0},
        FractionCase{"negative from", -0.1, 0.5, 0, 0},
        FractionCase{"to above 1", 0.0, 1.1, 0, 0},
        FractionCase{"NaN from", kNaN, 1.0, 0, 0},
        FractionCase{"NaN to", 0.0, kNaN, 0, 0},
        // reversed bounds must not crash
        FractionCase{"reversed", 0.9, 0.1, 0, 0}));

struct PositionCase {
    const char* what;
    std::int32_t from;
    std::int32_t to;
    std::uint32_t first;
    std::size_t count;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.what; }
class PositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, CutsTenInstances) {
    const PositionCase& c = GetParam();
    ARBO_Data d;
    d.instances = numberedRows(10);
    const DataRows subset = d.getNewTrainingSubset(c.from, c.to);
    ASSERT_EQ(subset.size(), c.count) << c.what;
    if (c.count > 0) {
        EXPECT_EQ(subset.front()[0], c.first) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTest,
    ::testing::Values(
        PositionCase{"inner", 2, 5, 2, 3},
        // up to n - 1: the most this form gives
        PositionCase{"all but last", 0, 9, 0, 9},
        // to = n is refused, so the last instance is never included
        PositionCase{"to equals n", 0, 10, 0, 0},
        PositionCase{"negative from", -1, 5, 0, 0},
        PositionCase{"zero to", 0, 0, 0, 0},
        PositionCase{"reversed", 6, 3, 0, 0}));

TEST(DataSubsets, TestSubsetDropsTheClassInTheSameOrder) {
    // Both forms; the copies must be independent of later shuffles.
    ARBO_Data d;
    for (std::uint32_t i = 0; i < 10; ++i) {
        d.instances.push_back({i, 1, 2, 3, i % 2});
    }
    const DataRows withClass = d.getNewTrainingSubset(0.2, 0.9);
    const DataRows withoutClass = d.getNewTestSubset(0.2, 0.9);
    const DataRows byPosition = d.getNewTestSubset(std::int32_t{2}, std::int32_t{9});
    ASSERT_EQ(withoutClass.size(), withClass.size());
    for (std::size_t i = 0; i < withClass.size(); ++i) {
        EXPECT_EQ(withoutClass[i], Instance(withClass[i].begin(), withClass[i].end() - 1));
    }
    EXPECT_EQ(byPosition, withoutClass);
    testStream = arbo::rng::Generator(3);
    d.randomizeDataOrder(testStream);
    EXPECT_EQ(withClass.front()[0], 2u);
}

// ---------------------------------------------------------------- listing and saving

TEST_F(DataTest, ListingScopeAndCodedText) {
    // Code order is first appearance; the class line comes last with yes before no.
    const ARBO_Data d = read("a,x,yes\nb,x,no\na,y,yes\n");
    EXPECT_EQ(d.attributeValues_to_string(), "0 - a, b\n1 - x, y\n2 - yes, no\n");
    EXPECT_EQ(d.to_string(), "0,0,0\n1,0,1\n0,1,0\n");
    EXPECT_EQ(d.getNewFullAttributeScope(), (AttributeScope{2, 2, 2}));
    const ARBO_Data empty;
    EXPECT_EQ(empty.attributeValues_to_string(), "");
    EXPECT_EQ(empty.to_string(), "");
    EXPECT_TRUE(empty.getNewFullAttributeScope().empty());
}

TEST_F(DataTest, SaveToFileRoundTrip) {
    // Class last, ignored column gone, rejected line left out; the parent folder is created.
    ARBO_Data d;
    capturedRead(write("s.data", " 1 a x data_1\n 0 b x data_2\n 1 b\n 0 a y data_4\n"), d, ' ', {3}, 0);
    d.savedDataPath = (dir_ / "formatedData" / "sub" / "formatedData.data.txt").string();
    ASSERT_TRUE(d.saveToFile("ignored"));
    EXPECT_EQ(fileText(d.savedDataPath), "a,x,1\nb,x,0\na,y,0\n");
    const ARBO_Data again(d.savedDataPath, ',', {}, -1, {});
    EXPECT_EQ(again.to_string(), d.to_string());
    EXPECT_EQ(again.attributeValues_to_string(), d.attributeValues_to_string());
}

TEST_F(DataTest, SaveToFileFailsOnUnwritablePathAndSkipsEmptyInstances) {
    // A path below a regular file cannot be created; empty instances write nothing.
    ARBO_Data d = read("a,b\n");
    d.savedDataPath = write("plain", "x") + "/out.txt";
    EXPECT_FALSE(d.saveToFile(""));
    ARBO_Data empty;
    capturedRead(write("blank.data", "\n\n"), empty);
    empty.savedDataPath = (dir_ / "blank.txt").string();
    ASSERT_TRUE(empty.saveToFile(""));
    EXPECT_EQ(fileText(empty.savedDataPath), "");
}

TEST_F(DataTest, SavedFileKeepsAFirstValueThatBeginsWithAByteOrderMark) {
    // The reader drops a file's leading mark; a first value beginning with one (the fuzzer's
    // find) once came back without it, and its row read as a different width.
    const std::string marked = "\xEF\xBB\xBFx";
    ARBO_Data d = read("a," + marked + ",c\n");
    d.savedDataPath = (dir_ / "saved.txt").string();
    ASSERT_TRUE(d.saveToFile(""));
    ARBO_Data back;
    capturedRead(d.savedDataPath, back);
    ASSERT_EQ(back.instances.size(), 1u);
    EXPECT_EQ(back.intToStringMaps[1].at(static_cast<std::int32_t>(back.instances[0][1])), marked);

    ARBO_Data first = read(marked + ",b\n");  // the file's own mark is dropped on reading...
    EXPECT_EQ(first.intToStringMaps[0].at(static_cast<std::int32_t>(first.instances[0][0])), "x");
    first.intToStringMaps[0][static_cast<std::int32_t>(first.instances[0][0])] = marked;  // ...a value's is kept
    first.savedDataPath = (dir_ / "first.txt").string();
    ASSERT_TRUE(first.saveToFile(""));
    capturedRead(first.savedDataPath, back);
    ASSERT_EQ(back.instances.size(), 1u);
    EXPECT_EQ(back.intToStringMaps[0].at(static_cast<std::int32_t>(back.instances[0][0])), marked);
}

// ---------------------------------------------------------------- real data sets

struct UciCase {
    const char* file;
    char separator;
    std::vector<std::int32_t> ignored;
    std::int32_t classIndex;
    std::int64_t rows;
    std::int64_t attributes;
    const char* messages;  // what the reader prints: empty lines at the end are rejected
};

void PrintTo(const UciCase& c, std::ostream* os) { *os << c.file << " class column " << c.classIndex; }
class UciTest : public ::testing::TestWithParam<UciCase> {};

TEST_P(UciTest, RowCountsMatchTheCatalogue) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    const UciCase& c = GetParam();
    ARBO_Data d;
    const std::string out = capturedRead(std::string(ARBO_UCI_DIR) + "/" + c.file, d, c.separator, c.ignored,
                                         c.classIndex);
    EXPECT_EQ(d.instanceCount, c.rows);
    EXPECT_EQ(d.attributeCount, c.attributes);
    EXPECT_EQ(out, c.messages);
    expectConsistent(d);
}

const std::vector<std::int32_t> kNone{};

INSTANTIATE_TEST_SUITE_P(
    Files, UciTest,
    ::testing::Values(UciCase{"monks-1.train", ' ', {7}, 0, 124, 7, ""},
                      UciCase{"monks-1.test", ' ', {7}, 0, 432, 7, ""},
                      UciCase{"monks-2.train", ' ', {7}, 0, 169, 7, ""},
                      UciCase{"monks-2.test", ' ', {7}, 0, 432, 7, ""},
                      UciCase{"monks-3.train", ' ', {7}, 0, 122, 7, ""},
                      UciCase{"monks-3.test", ' ', {7}, 0, 432, 7, ""},
                      UciCase{"car.data", ',', kNone, -1, 1728, 7, ""},
                      UciCase{"tic-tac-toe.data", ',', kNone, -1, 958, 10, ""},
                      UciCase{"agaricus-lepiota.data", ',', kNone, 0, 8124, 23, ""},
                      UciCase{"house-votes-84.data", ',', kNone, 0, 435, 17, ""},
                      // two empty lines after the last row, each rejected as 0 codes
                      UciCase{"kr-vs-kp.data", ',', kNone, -1, 3196, 37,
                              "Rejected entry number 3197 (Wrong size, 0 vs 37)\n"
                              "Rejected entry number 3198 (Wrong size, 0 vs 37)\n"},
                      // one empty line after the last row
                      UciCase{"nursery.data", ',', kNone, -1, 12960, 9,
                              "Rejected entry number 12961 (Wrong size, 0 vs 9)\n"},
                      UciCase{"balance-scale.data", ',', kNone, 0, 625, 5, ""},
                      UciCase{"breast-cancer.data", ',', kNone, 0, 286, 10, ""},
                      // CRLF and no final line feed
                      UciCase{"SPECT.train", ',', kNone, 0, 80, 23, ""},
                      UciCase{"SPECT.test", ',', kNone, 0, 187, 23, ""},
                      UciCase{"lymphography.data", ',', kNone, 0, 148, 19, ""},
                      UciCase{"soybean-small.data", ',', kNone, -1, 47, 36, ""},
                      UciCase{"hayes-roth.data", ',', {0}, -1, 132, 5, ""},
                      UciCase{"zoo.data", ',', {0}, -1, 101, 17, ""},
                      UciCase{"audiology.standardized.data", ',', {69}, -1, 200, 70, ""}));

std::string infoText(const ARBO_Data& d) {
    return "Attributes: " + std::to_string(d.attributeCount) + "\nInstances: " + std::to_string(d.instanceCount) +
           "\n" + d.attributeValues_to_string();
}

TEST(DataGolden, InfoListingsMatchTheReferenceOutputs) {
    ARBO_SKIP_WITHOUT_UCI_DATA();
    // Code order and listing format as the info command prints them.
    const std::string golden = std::string(ARBO_UCI_DIR) + "/../golden/";
    const ARBO_Data car(std::string(ARBO_UCI_DIR) + "/car.data", ',', {}, -1, {});
    EXPECT_EQ(infoText(car), fileText(golden + "info-car.txt"));
    const ARBO_Data monks(std::string(ARBO_UCI_DIR) + "/monks-3.train", ' ', {7}, 0, {});
    EXPECT_EQ(infoText(monks), fileText(golden + "info-monks-3-train.txt"));
}

// ---------------------------------------------------------------- shipped data files

TEST(DataShipped, FixedTrainingAndTestPairsReadAsTheSuitesReadThem) {
    // The suites' layouts, and test files coded on the training maps.
    const std::string dir = ARBO_SHIPPED_DIR;
    const ARBO_Data monksTrain(dir + "/monks/monks-3.train.txt", ' ', {7}, 0, {});
    const ARBO_Data monksTest(dir + "/monks/monks-3.test.txt", monksTrain.attributeValueLists,
                              monksTrain.intToStringMaps, monksTrain.stringToIntMaps, ' ', {7}, 0, {});
    EXPECT_EQ(monksTrain.instanceCount, 122);
    EXPECT_EQ(monksTest.instanceCount, 432);
    EXPECT_EQ(monksTest.getNewFullAttributeScope(), (AttributeScope{3, 3, 2, 3, 4, 2, 2}));
    for (std::size_t a = 0; a < monksTrain.stringToIntMaps.size(); ++a) {
        for (const auto& [text, code] : monksTrain.stringToIntMaps[a]) {
            EXPECT_EQ(monksTest.stringToIntMaps[a].at(text), code);
        }
    }

    const ARBO_Data mofnTrain(dir + "/c45testing/mofn.data", ',', {}, -1, {});
    const ARBO_Data mofnTest(dir + "/c45testing/mofntest.data", mofnTrain.attributeValueLists,
                             mofnTrain.intToStringMaps, mofnTrain.stringToIntMaps, ',', {}, -1, {});
    EXPECT_EQ(mofnTrain.instanceCount, 300);
    EXPECT_EQ(mofnTest.instanceCount, 1024);
    EXPECT_EQ(mofnTest.getNewFullAttributeScope(), AttributeScope(11, 2));

    for (const char* name : {"monks-1.data", "monks-2.data", "monks-3.data"}) {
        const ARBO_Data monks(dir + "/" + name, ',', {}, -1, {});
        EXPECT_EQ(monks.instanceCount, 432) << name;
        EXPECT_EQ(monks.attributeCount, 7) << name;
    }
}

}  // namespace
