// libFuzzer target for the result file reader of `arbo stats`: the input is the text of a
// result file. It is parsed; what parses is compared as `arbo stats` would. A refusal must be an
// ARBO_StatsError with one line; a parse must be repeatable and keep the rows' order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stats/ARBO_Comparison.hpp"
#include "stats/ARBO_ResultsTable.hpp"

namespace {
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool oneLine(const char* message) { return std::string(message).find('\n') == std::string::npos; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ARBO_ResultRow> rows;
    try {
        rows = ARBO_ResultsTable::parse(text, "fuzz.csv");
    } catch (const ARBO_StatsError& e) {
        check(oneLine(e.what()), "a refusal is one line");
        return 0;
    }
    const std::vector<ARBO_ResultRow> again = ARBO_ResultsTable::parse(text, "fuzz.csv");
    check(again.size() == rows.size(), "parsing is repeatable");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        check(rows[i].file == "fuzz.csv", "a row names its file");
        check(rows[i].line >= 2, "rows follow the header");
        check(i == 0 || rows[i].line > rows[i - 1].line, "rows keep the file's order");
        check(rows[i].learner == again[i].learner && rows[i].data == again[i].data, "the same rows");
    }
    try {
        (void)ARBO_Comparison::compare(rows, "ARBO_Basic_OPT", 0.05);
    } catch (const ARBO_StatsError& e) {
        check(oneLine(e.what()), "a refused comparison is one line");
    }
    return 0;
}
