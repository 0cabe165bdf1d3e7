// libFuzzer target for the data set reader: the input is the content of a data file. Each input
// is read with a few option sets, and the reader's invariants, the second constructor, the
// subsets, the listings, the shuffle and the save round trip are checked; a broken property
// aborts, which the fuzzer reports as a crash.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/data/ARBO_Data.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {
// The serial stream of this program's tests: each test seeds it as a run seeds its own.
arbo::rng::Generator testStream;
}  // namespace

namespace {

// Swallows the reader's "Rejected entry number" lines, which would only slow the run down.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char* /*s*/, std::streamsize n) override { return n; }
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

struct Options {
    char separator;
    std::vector<std::int32_t> ignored;
    std::int32_t classIndex;
};

const std::vector<Options>& optionSets() {
    static const std::vector<Options> sets = {
        {',', {}, -1},          // the window's way
        {' ', {7}, 0},          // the space layout with an id column
        {',', {0, 0, 2}, 1},    // repeated ignored position, inner class column
        {';', {-1, 3}, 100},    // unusable ignored position, class index out of range
        {',', {}, -9},          // negative class index other than -1
    };
    return sets;
}

std::filesystem::path workDir() {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("arbo_fuzz_data_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// ARFF values are quoted where they hold separators, so only delimited text keeps the token rules.
void checkInvariants(const ARBO_Data& d, bool delimitedTokens = true) {
    check(d.instanceCount == static_cast<std::int64_t>(d.instances.size()), "instanceCount");
    check(d.intToStringMaps.size() == static_cast<std::size_t>(d.attributeCount), "one map per attribute");
    check(d.stringToIntMaps.size() == d.intToStringMaps.size(), "inverse map count");
    check(d.attributeValueLists.size() == d.intToStringMaps.size(), "value list count");
    check(d.attributeTypes.size() == d.intToStringMaps.size(), "one kind per attribute");
    for (std::size_t a = 0; a < d.intToStringMaps.size(); ++a) {
        const auto& codes = d.intToStringMaps[a];
        check(!codes.empty(), "attribute without values");
        check(codes.size() == d.stringToIntMaps[a].size(), "maps of equal size");
        check(codes.size() == d.attributeValueLists[a].size(), "value list size");
        std::int32_t expected = 0;
        for (const auto& [code, text] : codes) {
            check(code == expected, "codes run from 0");
            check(d.attributeValueLists[a][static_cast<std::size_t>(code)] == code, "value list order");
            const auto back = d.stringToIntMaps[a].find(text);
            check(back != d.stringToIntMaps[a].end() && back->second == code, "maps are inverse");
            if (delimitedTokens) {
                check(!text.empty(), "empty value text");
                check(text.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos, "token holds a breaker");
            }
            ++expected;
        }
    }
    for (const Instance& row : d.instances) {
        check(static_cast<std::int64_t>(row.size()) == d.attributeCount, "row width");
        for (std::size_t a = 0; a < row.size(); ++a) {
            check(d.intToStringMaps[a].count(static_cast<std::int32_t>(row[a])) == 1, "code has a text");
        }
    }
}

void checkSubsets(const ARBO_Data& d) {
    const std::size_t n = d.instances.size();
    const DataRows training = d.getNewTrainingSubset(0.0, 0.8);
    const DataRows test = d.getNewTestSubset(0.0, 0.8);
    check(training.size() == static_cast<std::size_t>(0.8 * static_cast<double>(n)), "fraction size");
    check(test.size() == training.size(), "test subset size");
    for (std::size_t i = 0; i < training.size(); ++i) {
        check(training[i] == d.instances[i], "training copy");
        check(test[i].size() + (training[i].empty() ? 0 : 1) == training[i].size(), "class dropped");
    }
    const DataRows rest = d.getNewTrainingSubset(0.8, 1.0);
    check(rest.size() + training.size() == n, "fractions cover the set");
    const auto last = static_cast<std::int32_t>(std::min<std::size_t>(n, 1000000));
    check(d.getNewTrainingSubset(std::int32_t{0}, last).empty(), "position form excludes n");
    if (n >= 2) {
        check(d.getNewTestSubset(std::int32_t{0}, last - 1).size() == n - 1, "position form size");
    }
    check(d.getNewTrainingSubset(-0.5, 2.0).empty(), "bad fractions");
    const AttributeScope scope = d.getNewFullAttributeScope();
    check(scope.size() == d.intToStringMaps.size(), "scope size");
    const std::string coded = d.to_string();
    check(static_cast<std::size_t>(std::count(coded.begin(), coded.end(), '\n')) == n, "one coded line per row");
    const std::string listing = d.attributeValues_to_string();
    check(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) >= scope.size(),
          "one listing line per attribute");
}

void checkShuffle(const ARBO_Data& d) {
    ARBO_Data copy;
    copy.instances = d.instances;
    testStream = arbo::rng::Generator(42);
    copy.randomizeDataOrder(testStream);
    DataRows before = d.instances;
    DataRows after = copy.instances;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    check(before == after, "shuffle keeps the rows");
}

// The same file on the data set's own maps must code exactly as the data set did.
void checkSecondConstructor(const ARBO_Data& d, const std::string& path, const Options& o) {
    const ARBO_Data again(path, d.attributeValueLists, d.intToStringMaps, d.stringToIntMaps, o.separator,
                          o.ignored, o.classIndex, {});
    check(again.instances == d.instances, "second constructor rows");
    check(again.intToStringMaps == d.intToStringMaps, "second constructor maps");
    check(again.stringToIntMaps == d.stringToIntMaps, "second constructor inverse maps");
}

// Saved with "," and read back, every row says the same texts (codes may differ, since rejected
// lines no longer take part in the coding).
void checkSaveRoundTrip(const ARBO_Data& d) {
    ARBO_Data saved = d;
    saved.savedDataPath = (workDir() / "saved" / "formatedData.data.txt").string();
    check(saved.saveToFile(""), "save");
    const ARBO_Data back(saved.savedDataPath, ',', {}, -1, {});
    check(back.instances.size() == d.instances.size(), "saved row count");
    for (std::size_t i = 0; i < d.instances.size(); ++i) {
        check(back.instances[i].size() == d.instances[i].size(), "saved row width");
        for (std::size_t a = 0; a < d.instances[i].size(); ++a) {
            check(back.intToStringMaps[a].at(static_cast<std::int32_t>(back.instances[i][a])) ==
                      d.intToStringMaps[a].at(static_cast<std::int32_t>(d.instances[i][a])),
                  "saved text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    static NullBuffer nullBuffer;
    static std::ostream nowhere(&nullBuffer);
    arbo::messages::setSink(&nowhere);  // the reader's rejected lines
    workDir();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(workDir(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = (workDir() / "input.data").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const Options& o : optionSets()) {
        const ARBO_Data d(path, o.separator, o.ignored, o.classIndex, {});
        checkInvariants(d);
        checkSubsets(d);
        checkShuffle(d);
        checkSecondConstructor(d, path, o);
        if (o.separator == ',' && d.attributeCount > 0) {
            checkSaveRoundTrip(d);
        }
    }
    // A header line and ARFF: the same structure, and one name per attribute whenever the read
    // succeeded on a file with instances.
    const ARBO_Data::Layout layouts[] = {{',', {}, -1, true, ARBO_Data::Format::delimited},
                                         {',', {}, -1, false, ARBO_Data::Format::arff},
                                         {',', {0, 2}, 1, false, ARBO_Data::Format::arff}};
    for (const ARBO_Data::Layout& layout : layouts) {
        const ARBO_Data d(path, layout);
        checkInvariants(d, layout.format == ARBO_Data::Format::delimited);
        if (d.readError.empty() && !d.instances.empty())
            check(d.attributeNames.size() == static_cast<std::size_t>(d.attributeCount), "one name per attribute");
        checkSubsets(d);
    }
    return 0;
}
