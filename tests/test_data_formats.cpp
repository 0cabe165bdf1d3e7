// Column names from a header line, and ARFF files: coded exactly as the same rows as delimited text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arff_samples.hpp"
#include "support.hpp"
#include "engine/data/ARBO_Data.hpp"

namespace fs = std::filesystem;
using arbo::samples::kLensesArff;
using arbo::samples::kLensesRows;
using arbo::samples::kWeatherArff;
using arbo::samples::kWeatherCsv;
using arbo::samples::kWeatherRows;

namespace {

// The file-based tests go through a real file on disk: write() puts the text in the scratch folder
// and read() hands the resulting path to the ARBO_Data constructor. The fault tests further down
// reuse this through inheritance.
class DataFormats : public ::testing::Test {
protected:
    void SetUp() override { dir_ = arbo::test::scratchFolder(); }
    std::string write(const std::string& name, const std::string& content) const {
        return arbo::test::writeFile(dir_ / name, content);
    }
    // Two data sets in one test need different names, because both files land in dir_. The default
    // layout reads the file as plain comma-separated rows without a header line.
    ARBO_Data read(const std::string& name, const std::string& content, ARBO_Data::Layout layout = {}) const {
        return ARBO_Data(write(name, content), layout);
    }
    fs::path dir_;
};

// The values fill Layout by position, so reordering its fields would change their meaning here. A
// classIndex of -1 leaves the last column as the class. The header flag stays false because names
// come from the declarations.
ARBO_Data::Layout arff(std::vector<std::int32_t> ignored = {}, std::int32_t classIndex = -1) {
    return {',', std::move(ignored), classIndex, false, ARBO_Data::Format::arff};
}
ARBO_Data::Layout header(std::vector<std::int32_t> ignored = {}, std::int32_t classIndex = -1) {
    return {',', std::move(ignored), classIndex, true, ARBO_Data::Format::delimited};
}

// Everything a run or a listing reads of a data set.
void expectSameCoding(const ARBO_Data& a, const ARBO_Data& b) {
    // EXPECT lets one run report every part that differs. attributeNames is not compared, because
    // rows read without a header line have no names to match.
    EXPECT_EQ(a.instances, b.instances);
    EXPECT_EQ(a.intToStringMaps, b.intToStringMaps);
    EXPECT_EQ(a.stringToIntMaps, b.stringToIntMaps);
    EXPECT_EQ(a.attributeValueLists, b.attributeValueLists);
    EXPECT_EQ(a.attributeCount, b.attributeCount);
    EXPECT_EQ(a.instanceCount, b.instanceCount);
    EXPECT_EQ(a.attributeValues_to_string(), b.attributeValues_to_string());
}

TEST_F(DataFormats, HeaderLineGivesNamesAndTheSameCoding) {
    // Catches a header line read as an instance, or names that do not follow the class move.
    const ARBO_Data plain = read("plain.data", kWeatherRows);
    const ARBO_Data named = read("named.data", kWeatherCsv, header());
    expectSameCoding(named, plain);
    EXPECT_TRUE(plain.attributeNames.empty());
    EXPECT_EQ(named.attributeNames, (std::vector<std::string>{"outlook", "temperature", "humidity", "windy", "play"}));
    EXPECT_TRUE(named.readError.empty());

    // Both indices count columns as they stand in the file. Dropping column 1 removes temperature,
    // and class 0 moves outlook to the end, leaving humidity, windy, play, outlook.
    const ARBO_Data moved = read("moved.data", kWeatherCsv, header({1}, 0));
    expectSameCoding(moved, ARBO_Data(write("p2.data", kWeatherRows), ',', {1}, 0, {}));
    EXPECT_EQ(moved.attributeNames, (std::vector<std::string>{"humidity", "windy", "play", "outlook"}));
    // The ignored column still counts here: five columns in the file, though only four names are
    // kept.
    EXPECT_EQ(moved.columnCount, 5);
}

TEST_F(DataFormats, HeaderOfAnotherWidthIsAReadError) {
    // Two names stand over rows of five values. The message must give the number of names and the
    // file concerned.
    const ARBO_Data d = read("short.data", "a,b\n" + kWeatherRows, header());
    EXPECT_NE(d.readError.find("names 2 columns"), std::string::npos) << d.readError;
    EXPECT_NE(d.readError.find("short.data"), std::string::npos) << d.readError;
}

TEST_F(DataFormats, ArffReadsAsTheSameRowsInDelimitedText) {
    // Catches codes taken from the declaration order instead of the data (play is declared
    // {yes, no} but "no" comes first), or a header line coded as an instance.
    const ARBO_Data fromArff = read("weather.arff", kWeatherArff, arff());
    const ARBO_Data fromCsv = read("weather.data", kWeatherRows);
    // A failed read stops the test here with its message, before the back() and front() calls
    // below rely on filled containers.
    ASSERT_TRUE(fromArff.readError.empty()) << fromArff.readError;
    expectSameCoding(fromArff, fromCsv);
    EXPECT_EQ(fromArff.intToStringMaps.back().at(0), "no");
    EXPECT_EQ(fromArff.attributeNames.front(), "outlook");

    const ARBO_Data lenses = read("lenses.arff", kLensesArff, arff({1}, 0));
    ASSERT_TRUE(lenses.readError.empty()) << lenses.readError;
    expectSameCoding(lenses, ARBO_Data(write("lenses.data", kLensesRows), ',', {1}, 0, {}));
    // Age was column 0 and is now last. The inner quotes belong to the name and must survive
    // reading.
    EXPECT_EQ(lenses.attributeNames, (std::vector<std::string>{"astigmatism", "tear 'prod' rate", "contact-lenses", "age"}));
    // "?" is a value like any other, as in delimited text.
    EXPECT_EQ(lenses.stringToIntMaps[2].count("?"), 1u);
}

TEST_F(DataFormats, ArffRowOfTheWrongLengthIsRejectedWithItsLineNumber) {
    ::testing::internal::CaptureStdout();
    // The constructor prints the rejection, so capturing has to start before this line. The
    // reported 24 exceeds the 14 accepted rows because header lines are counted too.
    const ARBO_Data d = read("w.arff", kWeatherArff + "sunny,hot,high\n", arff());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Rejected entry number 24 (Wrong size, 3 vs 5)\n");
    EXPECT_EQ(d.instanceCount, 14);
}

struct ArffFault {
    // Becomes the suffix of the test name, so it must be unique within the list and use only
    // characters GoogleTest accepts there.
    const char* name;
    std::string text;
    std::string message;  // a part of the read error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArffFault. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const ArffFault& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from DataFormats.
class ArffFaults : public DataFormats, public ::testing::WithParamInterface<ArffFault> {};

TEST_P(ArffFaults, AreReadErrorsNamingTheProblem) {
    const ARBO_Data d = read("fault.arff", GetParam().text, arff());
    EXPECT_NE(d.readError.find(GetParam().message), std::string::npos) << d.readError;
}

// The row has two values, yet some cases declare a single attribute. Those expect the complaint
// about the attribute's type, not one about the width.
const std::string kData = "@data\na,b\n";
INSTANTIATE_TEST_SUITE_P(
    Cases, ArffFaults,
    ::testing::Values(
        ArffFault{"numeric", "@relation r\n@attribute temperature numeric\n@attribute c {a,b}\n" + kData,
                  "attribute 'temperature' of '"},
        ArffFault{"real", "@attribute x REAL\n@attribute c {a,b}\n" + kData, "'x' of '"},
        ArffFault{"integer", "@attribute x integer\n@attribute c {a,b}\n" + kData, "is integer: only nominal"},
        ArffFault{"string", "@attribute 'the name' string\n" + kData, "attribute 'the name' of '"},
        ArffFault{"date", "@attribute when date \"yyyy-MM-dd\"\n" + kData, "is date"},
        ArffFault{"undeclaredValue", "@attribute x {a}\n@attribute c {b}\n@data\nz,b\n",
                  "line 4 of '"},
        ArffFault{"sparse", "@attribute x {a}\n@attribute c {b}\n@data\n{0 a}\n", "sparse"},
        ArffFault{"noData", "@attribute x {a}\n@attribute c {b}\n", "no @data"},
        ArffFault{"openBrace", "@attribute x {a, b\n@attribute c {b}\n" + kData, "not closed"},
        ArffFault{"openQuote", "@attribute x {a}\n@attribute c {b}\n@data\n'a,b\n", "quote"},
        ArffFault{"notArff", "a,b\nc,d\n", "expected an ARFF declaration"},
        ArffFault{"headerWidth", "@attribute x {a}\n@attribute c {b}\n@attribute d {e}\n@data\na,b\n",
                  "names 3 columns"}),
    [](const ::testing::TestParamInfo<ArffFault>& info) { return std::string(info.param.name); });

TEST(DataFormatOf, ArffByExtensionInAnyCase) {
    EXPECT_EQ(ARBO_Data::formatOf("a/weather.arff"), ARBO_Data::Format::arff);
    EXPECT_EQ(ARBO_Data::formatOf("WEATHER.ARFF"), ARBO_Data::Format::arff);
    // Only the last extension decides.
    EXPECT_EQ(ARBO_Data::formatOf("weather.arff.data"), ARBO_Data::Format::delimited);
    // A bare name without a dot has no extension, so it is delimited text.
    EXPECT_EQ(ARBO_Data::formatOf("arff"), ARBO_Data::Format::delimited);
}

}  // namespace
