/*
 * Turns the text of a result file into typed rows, or throws an ARBO_StatsError that names the
 * file and, for a bad row, its line. Reading a file hands its whole text to the parser, which
 * settles the header first, mapping each standard column to its place, then splits the text into
 * records and converts them one at a time. The splitter knows quoting but nothing of columns; the
 * row reader checks single fields. The first bad row ends the parse, so a caller gets either every
 * usable row or an exception.
 */
#include "stats/ARBO_ResultsTable.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr const char* kHeader =
    "suite,data,seed,mode,repetition,fold,learner,correct,total,accuracy,tree_size,training_accuracy,microseconds,"
    "training_rows";
// The columns of kHeader, in its order.
constexpr const char* kColumnNames[] = {"suite",   "data",      "seed",     "mode",      "repetition",
                                        "fold",    "learner",   "correct",  "total",     "accuracy",
                                        "tree_size", "training_accuracy", "microseconds", "training_rows"};
// parse() addresses columns by their index in this list, f(9) being accuracy, so a change of order
// must also reach those calls and the text of kHeader.
constexpr std::size_t kColumns = std::size(kColumnNames);

// RFC 4180 records: quoted fields may hold separators, doubled quotes and line breaks; CRLF or
// LF ends a record. `lines` gets the physical line each record starts on.
std::vector<std::vector<std::string>> records(const std::string& text, const std::string& file,
                                              std::vector<long>& lines) {
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> fields;
    std::string field;
    // fieldStarted tells a field with content or an opening quote from one not yet begun: a quote
    // in mid-field is then plain text, and a final "" still counts as a field.
    bool quoted = false, fieldStarted = false;
    long line = 1, recordLine = 1;
    const auto endRecord = [&] {
        fields.push_back(field);
        out.push_back(std::move(fields));
        lines.push_back(recordLine);
        fields.clear();
        field.clear();
        fieldStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A break inside quotes moves only `line`; recordLine stays where the record
                // began, which is the line that messages cite.
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // A CR gets here only with an LF behind it and the pair ends one record; a lone CR
            // stays in the field as text.
            if (c == '\r') ++i;
            endRecord();
            recordLine = ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) throw ARBO_StatsError(file + " line " + std::to_string(recordLine) + ": a quoted field is not closed");
    // A last record without a line break still counts. After a closing line break nothing is
    // pending, so no empty record is added.
    if (fieldStarted || !fields.empty()) endRecord();
    return out;
}

struct RowReader {
    const std::string& file;
    long line;

    [[noreturn]] void fail(const std::string& what) const {
        throw ARBO_StatsError(file + " line " + std::to_string(line) + ": " + what);
    }
    // A field as a message quotes it: a long one is cut.
    static std::string quoted(const std::string& text) {
        return "'" + (text.size() > 60 ? text.substr(0, 60) + "..." : text) + "'";
    }
    double number(const std::string& text, const char* column) const {
        double value = 0.0;
        const char* end = text.data() + text.size();
        // from_chars takes no leading space or plus sign and ignores the locale; comparing ptr
        // with end refuses trailing text, as in "12x".
        auto [ptr, ec] = std::from_chars(text.data(), end, value);
        // Below the smallest double is 0 (1e-400); above the largest stays refused.
        if (ec == std::errc::result_out_of_range && ptr == end && std::abs(std::strtod(text.c_str(), nullptr)) < 1.0) {
            value = 0.0;
            ec = std::errc();
        }
        // The negated comparison also refuses NaN, which from_chars accepts as a number, and the
        // upper bound refuses infinity.
        if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0.0) || value > 1e300)
            fail(std::string(column) + " " + quoted(text) + " is not a non-negative number");
        return value;
    }
    long count(const std::string& text, const char* column) const {
        long value = 0;
        const char* end = text.data() + text.size();
        // The digits must fill the field: "3.0" stops at the dot and is refused, and so is a value
        // too large for a long.
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (text.empty() || ec != std::errc() || ptr != end || value < 0)
            fail(std::string(column) + " " + quoted(text) + " is not a count");
        return value;
    }
};

}  // namespace

const char* ARBO_ResultsTable::header() { return kHeader; }

std::vector<ARBO_ResultRow> ARBO_ResultsTable::parse(const std::string& text, const std::string& file) {
    std::vector<long> lines;
    const std::string firstLine = text.substr(0, text.find('\n'));
    // The LF is already cut off, so records() would keep a CR left here as part of the last
    // column's name, and that column would not be found.
    const std::string trimmed = !firstLine.empty() && firstLine.back() == '\r' ? firstLine.substr(0, firstLine.size() - 1) : firstLine;
    const std::string notResults = file + " is not a result file (its first line is not a header holding " + kHeader + ")";
    // The header: the standard columns by name, in any order, among any others (a study's).
    std::vector<std::string> header;
    // The first line is split on its own, so that a foreign file with a stray quote is reported as
    // not being a result file instead of as a quoting error.
    try {
        std::vector<long> headerLines;
        const auto headerRecords = records(trimmed, file, headerLines);
        if (headerRecords.size() == 1) header = headerRecords.front();
    } catch (const ARBO_StatsError&) {
        throw ARBO_StatsError(notResults);
    }
    // at[c] is the place in this file of standard column c. With a header starting
    // "study,suite,data", at[0] is 1 and f(0) reads the second field.
    std::vector<std::size_t> at(kColumns, 0);
    std::string missing;
    std::size_t missingCount = 0;
    for (std::size_t c = 0; c < kColumns; ++c) {
        const auto found = std::find(header.begin(), header.end(), kColumnNames[c]);
        if (found == header.end()) {
            missing += (missing.empty() ? "" : ", ") + std::string(kColumnNames[c]);
            ++missingCount;
            continue;
        }
        if (std::find(found + 1, header.end(), kColumnNames[c]) != header.end())
            throw ARBO_StatsError(file + " is not a result file: its header names the column " + kColumnNames[c] + " twice");
        at[c] = static_cast<std::size_t>(found - header.begin());
    }
    // With no standard column at all the file is something else; with some of them, the message
    // lists those that are lacking.
    if (missingCount == kColumns) throw ARBO_StatsError(notResults);
    if (missingCount > 0)
        throw ARBO_StatsError(file + " is not a result file: its header lacks the column" + (missingCount > 1 ? "s " : " ") + missing);
    // A study's results name each data set by the study's short name for it.
    const bool shortNames = std::find(header.begin(), header.end(), "study") != header.end();
    // `lines` runs parallel to `all`, so lines[r] is the starting line of record r even after
    // quoted line breaks.
    const auto all = records(text, file, lines);
    if (all.empty() || all.front() != header) throw ARBO_StatsError(notResults);
    std::vector<ARBO_ResultRow> rows;
    for (std::size_t r = 1; r < all.size(); ++r) {
        const auto& line = all[r];
        const RowReader read{file, lines[r]};
        if (line.size() == 1 && line[0].empty()) continue;  // blank line
        if (line.size() != header.size())
            read.fail("has " + std::to_string(line.size()) + " fields, the header has " + std::to_string(header.size()));
        // Looks a field up by its index in kColumnNames. The field count was checked just before,
        // so the index is within the record.
        const auto f = [&](std::size_t column) -> const std::string& { return line[at[column]]; };
        ARBO_ResultRow row;
        row.suite = f(0);
        row.data = f(1);
        if (shortNames) row.name = row.data;
        row.seed = f(2);
        if (f(3) == "task streams")
            row.paired = true;
        else if (f(3) != "serial")
            read.fail("mode '" + f(3) + "' is neither 'serial' nor 'task streams'");
        row.repetition = read.count(f(4), "repetition");
        row.fold = read.count(f(5), "fold");
        row.learner = f(6);
        // The row is dropped before its learner and figures are checked, but a bad mode,
        // repetition or fold has already been refused.
        if (f(9).empty()) continue;  // a run without test rows: its accuracy is missing

        if (row.learner.empty()) read.fail("the learner is empty");
        row.correct = read.number(f(7), "correct");
        row.total = read.number(f(8), "total");
        row.accuracy = read.number(f(9), "accuracy");
        if (row.accuracy > 1.0) read.fail("accuracy '" + f(9) + "' is more than 1");
        row.trainingRows = read.number(f(13), "training_rows");
        // An empty field leaves the −1 that marks a learner without a tree.
        if (!f(10).empty()) row.treeSize = read.number(f(10), "tree_size");
        row.file = file;
        row.line = lines[r];
        rows.push_back(std::move(row));
    }
    if (rows.empty()) throw ARBO_StatsError(file + " holds no result rows");
    return rows;
}

std::vector<ARBO_ResultRow> ARBO_ResultsTable::read(const std::string& path) {
    std::error_code ec;
    // Binary mode hands line ends over unchanged, as records() deals with CRLF itself. An empty
    // file passes through here and is refused by parse() for its header.
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec)) throw ARBO_StatsError("cannot read result file '" + path + "'");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ARBO_StatsError("cannot read result file '" + path + "'");
    return parse(text.str(), path);
}
