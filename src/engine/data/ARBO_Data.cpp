#include "engine/data/ARBO_Data.hpp"

#include <algorithm>
#include <cctype>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/util/ARBO_Messages.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_BoundedRead.hpp"
#include "engine/util/ARBO_Random.hpp"

namespace {

// Whole file in one string; binary, so CR bytes reach split() and are dropped there. False when
// the file cannot be opened. The shared input bounds apply: a refusal empties `content` and says
// why in `refused`.
bool readWholeFile(const std::string& path, std::string& content, std::string& refused) {
    std::string reason;
    const ARBO_ReadOutcome outcome = ARBO_readBounded(path, content, reason);
    if (outcome == ARBO_ReadOutcome::cannotOpen) {
        // A folder opens but holds no lines: read as an empty file, as before.
        return reason == "it is a folder";
    }
    if (outcome == ARBO_ReadOutcome::refused) refused = "data file '" + path + "' refused: " + reason;
    return true;
}

// Ignored positions as a sorted set of the usable (non-negative) ones; repeats count once.
std::vector<std::size_t> ignoredSet(const std::vector<std::int32_t>& ignoredColumns) {
    std::vector<std::size_t> set;
    set.reserve(ignoredColumns.size());
    for (const std::int32_t column : ignoredColumns) {
        if (column >= 0) {
            set.push_back(static_cast<std::size_t>(column));
        }
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Number of codes a line of `tokenCount` tokens yields once the ignored positions are dropped.
std::size_t codeCount(std::size_t tokenCount, const std::vector<std::size_t>& ignored) {
    const auto dropped = std::lower_bound(ignored.begin(), ignored.end(), tokenCount) - ignored.begin();
    return tokenCount - static_cast<std::size_t>(dropped);
}

// True when `classIndex`, read as unsigned, names a column other than the last of `width`.
bool namesInnerColumn(std::int32_t classIndex, std::size_t width) {
    return classIndex != -1 && width > 0 && static_cast<std::uint32_t>(classIndex) < width - 1;
}

template <typename Sequence>
void moveEntryToEnd(Sequence& sequence, std::size_t position) {
    if (position < sequence.size()) {
        std::rotate(sequence.begin() + static_cast<std::ptrdiff_t>(position),
                    sequence.begin() + static_cast<std::ptrdiff_t>(position) + 1, sequence.end());
    }
}

template <typename Sequence>
void moveLastEntryTo(Sequence& sequence, std::size_t position) {
    if (position < sequence.size()) {
        std::rotate(sequence.begin() + static_cast<std::ptrdiff_t>(position), sequence.end() - 1, sequence.end());
    }
}

// Fraction of the instance count truncated toward zero, kept inside [0, n].
std::size_t fractionPosition(double fraction, std::size_t n) {
    const double position = std::trunc(fraction * static_cast<double>(n));
    if (!(position > 0.0)) {
        return 0;
    }
    return position >= static_cast<double>(n) ? n : static_cast<std::size_t>(position);
}

DataRows copyRows(const DataRows& rows, std::size_t first, std::size_t last, bool dropClass) {
    DataRows subset;
    if (first >= last || last > rows.size()) {
        return subset;
    }
    subset.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const Instance& row = rows[i];
        if (dropClass && !row.empty()) {
            subset.emplace_back(row.begin(), row.end() - 1);
        } else {
            subset.push_back(row);
        }
    }
    return subset;
}

std::pair<std::size_t, std::size_t> fractionRange(double from, double to, std::size_t n) {
    if (std::isnan(from) || std::isnan(to) || to <= 0.0 || to > 1.0 || from < 0.0 || from >= 1.0) {
        return {0, 0};
    }
    return {fractionPosition(from, n), fractionPosition(to, n)};
}

std::pair<std::size_t, std::size_t> positionRange(std::int32_t from, std::int32_t to, std::size_t n) {
    if (from < 0 || to <= 0 || static_cast<std::size_t>(from) >= n || static_cast<std::size_t>(to) >= n) {
        return {0, 0};
    }
    return {static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
}


// ARFF: "%" comments, "@relation", "@attribute NAME {v1, v2, ...}", "@data", then one instance
// per line with comma-separated values. Names and values may be quoted with ' or ", with a
// backslash escaping the next character. Only nominal attributes are read: this reader codes
// categories, so a numeric, string, date or relational attribute is an error naming it.
namespace arff {

// A text as a message shows it: control bytes (a NUL would end the line early) as \xNN.
std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            static const char* digits = "0123456789abcdef";
            out += "\\x";
            out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
            out += digits[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

void skipSpace(const std::string& text, std::size_t& at) {
    while (at < text.size() && isSpace(text[at])) ++at;
}

// One name or value from `at`: quoted, or bare up to a space, a comma, a brace or a comment.
// Empty with `ok` false when a quote is not closed.
std::string readItem(const std::string& text, std::size_t& at, bool& ok) {
    ok = true;
    std::string item;
    if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
        const char quote = text[at++];
        while (at < text.size() && text[at] != quote) {
            if (text[at] == '\\' && at + 1 < text.size()) ++at;
            item += text[at++];
        }
        if (at >= text.size()) {
            ok = false;
            return {};
        }
        ++at;
        return item;
    }
    while (at < text.size() && text[at] != ',' && text[at] != '{' && text[at] != '}' && text[at] != '%') {
        item += text[at++];
    }
    while (!item.empty() && isSpace(item.back())) item.pop_back();
    return item;
}

// Comma-separated items up to the end of the text, a "}" or a comment. False on a quoting fault.
bool readList(const std::string& text, std::size_t& at, std::vector<std::string>& items) {
    for (;;) {
        skipSpace(text, at);
        if (at >= text.size() || text[at] == '}' || text[at] == '%') return true;
        bool ok = true;
        items.push_back(readItem(text, at, ok));
        if (!ok) return false;
        skipSpace(text, at);
        if (at < text.size() && text[at] == ',') ++at;
        else return true;
    }
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool startsWithKeyword(const std::string& line, std::size_t at, const char* keyword) {
    const std::size_t n = std::char_traits<char>::length(keyword);
    return lowered(line.substr(at, n)) == keyword && (at + n == line.size() || isSpace(line[at + n]));
}

template <typename AddLine>
std::string read(const std::string& path, const std::string& content, AddLine& addLine,
                 std::vector<std::string>& names) {
    const std::string where = "'" + path + "'";
    std::vector<std::vector<std::string>> declared;  // the values of every attribute, sorted
    bool inData = false;
    bool firstRow = true;
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    std::string line;
    while (begin < content.size()) {
        std::size_t end = content.find('\n', begin);
        if (end == std::string::npos) end = content.size();
        line.assign(content, begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        const std::string at = "line " + std::to_string(lineNumber) + " of " + where;
        std::size_t i = 0;
        skipSpace(line, i);
        if (i >= line.size() || line[i] == '%') continue;
        if (inData) {
            if (line[i] == '{') return at + ": sparse ARFF instances are not read";
            std::vector<std::string> values;
            if (!readList(line, i, values)) return at + ": a quote is not closed";
            // The first row sets the width the later ones are held to: a short one is the fault
            // itself, not the good rows after it.
            if (firstRow && values.size() != declared.size())
                return at + ": " + std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                       ", but the header names " + std::to_string(declared.size()) + " columns (its attributes)";
            firstRow = false;
            for (std::size_t a = 0; a < values.size() && a < declared.size(); ++a) {
                if (values[a] != "?" && !std::binary_search(declared[a].begin(), declared[a].end(), values[a]))
                    return at + ": '" + shown(values[a]) + "' is not a declared value of attribute '" + shown(names[a]) + "'";
            }
            addLine(values, lineNumber);
            continue;
        }
        if (line[i] != '@') return at + ": expected an ARFF declaration (@relation, @attribute or @data)";
        ++i;
        if (startsWithKeyword(line, i, "relation")) continue;
        if (startsWithKeyword(line, i, "data")) {
            if (declared.empty()) return where + " declares no attributes before @data";
            inData = true;
            continue;
        }
        if (!startsWithKeyword(line, i, "attribute")) return at + ": unknown ARFF declaration '" + line.substr(i - 1) + "'";
        i += std::char_traits<char>::length("attribute");
        skipSpace(line, i);
        bool ok = true;
        std::string name;
        if (i < line.size() && (line[i] == '\'' || line[i] == '"')) {
            name = readItem(line, i, ok);
        } else {
            while (i < line.size() && !isSpace(line[i]) && line[i] != '{') name += line[i++];
        }
        if (!ok || name.empty()) return at + ": an attribute without a name";
        skipSpace(line, i);
        if (i < line.size() && line[i] == '{') {
            ++i;
            std::vector<std::string> values;
            if (!readList(line, i, values) || i >= line.size() || line[i] != '}')
                return at + ": the values of attribute '" + name + "' are not closed by '}'";
            if (declared.size() >= ARBO_Data::kColumnLimit)
                return "'" + path + "' refused: it declares more than " + std::to_string(ARBO_Data::kColumnLimit) +
                       " attributes";
            std::sort(values.begin(), values.end());
            if (const auto twice = std::adjacent_find(values.begin(), values.end()); twice != values.end())
                return at + ": attribute '" + shown(name) + "' declares the value '" + shown(*twice) + "' twice";
            if (std::find(names.begin(), names.end(), name) != names.end())
                return at + ": attribute '" + shown(name) + "' is declared twice";
            declared.push_back(std::move(values));
            names.push_back(std::move(name));
            continue;
        }
        std::size_t typeEnd = i;
        while (typeEnd < line.size() && !isSpace(line[typeEnd])) ++typeEnd;
        const std::string type = lowered(line.substr(i, typeEnd - i));
        return "attribute '" + name + "' of " + where + " is " + (type.empty() ? "of no type" : type) +
               ": only nominal attributes ({value, ...}) can be read, this tool learns from categories";
    }
    if (!inData) return where + " has no @data section";
    return {};
}

}  // namespace arff

}  // namespace

ARBO_Data::ARBO_Data(const std::string& path, char separator, const std::vector<std::int32_t>& ignoredColumns,
                     std::int32_t classIndex, const std::vector<attributeType>& types)
    : attributeTypes(types) {
    readFile(path, Layout{separator, ignoredColumns, classIndex, false, Format::delimited}, !types.empty());
}

ARBO_Data::ARBO_Data(const std::string& path, const Layout& layout) { readFile(path, layout, false); }

ARBO_Data::Format ARBO_Data::formatOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".arff" ? Format::arff : Format::delimited;
}

ARBO_Data::ARBO_Data(const std::string& path, const std::vector<ValueList>& valueLists,
                     const std::vector<IntToStringMap>& codeToText, const std::vector<StringToIntMap>& textToCode,
                     char separator, const std::vector<std::int32_t>& ignoredColumns, std::int32_t classIndex,
                     const std::vector<attributeType>& types)
    : attributeTypes(types), intToStringMaps(codeToText), stringToIntMaps(textToCode), attributeValueLists(valueLists) {
    // The three sequences come from one data set and have one entry per attribute; should they
    // not, keep the common part so that coding never indexes past one of them.
    const std::size_t attributes =
        std::min({attributeValueLists.size(), intToStringMaps.size(), stringToIntMaps.size()});
    attributeValueLists.resize(attributes);
    intToStringMaps.resize(attributes);
    stringToIntMaps.resize(attributes);

    // Back to file column order, so that the class column is coded with the class maps.
    if (namesInnerColumn(classIndex, attributes)) {
        const auto position = static_cast<std::size_t>(classIndex);
        moveLastEntryTo(attributeValueLists, position);
        moveLastEntryTo(intToStringMaps, position);
        moveLastEntryTo(stringToIntMaps, position);
    }
    highestValueCodes.reserve(attributes);
    for (const ValueList& values : attributeValueLists) {
        highestValueCodes.push_back(static_cast<std::int32_t>(values.size()) - 1);
    }
    readFile(path, Layout{separator, ignoredColumns, classIndex, false, Format::delimited}, !types.empty());
}

void ARBO_Data::readFile(const std::string& path, const Layout& layout, bool typesGiven) {
    const std::vector<std::int32_t>& ignoredColumns = layout.ignoredColumns;
    const std::int32_t classIndex = layout.classIndex;
    std::string content;
    readError.clear();
    if (readWholeFile(path, content, readError)) {
        // A spreadsheet's UTF-8 byte-order mark is not part of the first value.
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
        const std::vector<std::size_t> ignored = ignoredSet(ignoredColumns);
        bool first = true;
        // One instance line: the first fixes the attribute count, later ones must match it.
        const auto addLine = [&](const std::vector<std::string>& tokens, std::size_t lineNumber) {
            if (first) {
                first = false;
                columnCount = static_cast<std::int64_t>(tokens.size());
                instances.push_back(getIntVector(tokens, ignoredColumns));
                attributeCount = static_cast<std::int64_t>(instances.back().size());
                return;
            }
            // Only the first attributeCount positions are coded, so a too-long line cannot
            // add attributes; the comparison uses the full count.
            const std::size_t count = codeCount(tokens.size(), ignored);
            Instance instance = getIntVector(tokens, ignoredColumns, static_cast<std::size_t>(attributeCount));
            if (count == static_cast<std::size_t>(attributeCount)) {
                instances.push_back(std::move(instance));
            } else {
                arbo::messages::write("Rejected entry number " + std::to_string(lineNumber) + " (Wrong size, " +
                                      std::to_string(count) + " vs " + std::to_string(attributeCount) + ")\n");
            }
        };
        std::vector<std::string> names;
        if (!readError.empty()) {
            // Refused by its bounds: nothing to parse.
        } else if (layout.format == Format::arff) {
            readError = arff::read(path, content, addLine, names);
        } else {
            std::string line;
            std::size_t lineNumber = 0;
            std::size_t begin = 0;
            // getline semantics: a final line feed does not start another (empty) line.
            while (begin < content.size()) {
                std::size_t end = content.find('\n', begin);
                if (end == std::string::npos) {
                    end = content.size();
                }
                line.assign(content, begin, end - begin);
                begin = end + 1;
                ++lineNumber;
                // Counted before splitting: millions of tokens would take gigabytes as codes.
                if (static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [&](char c) {
                        return c == layout.separator || c == '\t';
                    })) >= kColumnLimit) {
                    readError = "data file '" + path + "' refused: line " + std::to_string(lineNumber) +
                                " has more than " + std::to_string(kColumnLimit) + " columns";
                    instances.clear();
                    break;
                }
                if (layout.header && lineNumber == 1) {
                    names = split(line, layout.separator);
                    continue;
                }
                addLine(split(line, layout.separator), lineNumber);
            }
        }
        instanceCount = static_cast<std::int64_t>(instances.size());
        if (readError.empty() && (layout.header || layout.format == Format::arff)) {
            nameColumns(names, ignored, path);
        }
    }

    if (!instances.empty() && namesInnerColumn(classIndex, instances.front().size())) {
        const auto position = static_cast<std::size_t>(classIndex);
        for (Instance& instance : instances) {
            moveEntryToEnd(instance, position);
        }
        moveEntryToEnd(intToStringMaps, position);
        moveEntryToEnd(stringToIntMaps, position);
        moveEntryToEnd(attributeValueLists, position);
        moveEntryToEnd(attributeNames, position);
    }

    if (!typesGiven && !intToStringMaps.empty()) {
        attributeTypes.assign(intToStringMaps.size(), categorical);
    }
}

void ARBO_Data::nameColumns(const std::vector<std::string>& names, const std::vector<std::size_t>& ignored,
                            const std::string& path) {
    if (instances.empty()) {
        return;
    }
    if (static_cast<std::int64_t>(names.size()) != columnCount) {
        readError = "the header of '" + path + "' names " + std::to_string(names.size()) +
                    " columns, its first instance line has " + std::to_string(columnCount);
        return;
    }
    attributeNames.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!std::binary_search(ignored.begin(), ignored.end(), i)) {
            attributeNames.push_back(names[i]);
        }
    }
}

std::vector<std::string> ARBO_Data::split(const std::string& line, char separator) {
    std::vector<std::string> tokens;
    const char* const text = line.c_str();
    const char* tokenBegin = text;
    const char* p = text;
    for (;; ++p) {
        const char c = *p;
        const bool atEnd = c == '\0';
        if (atEnd || c == separator || c == '\t' || c == '\n' || c == '\r') {
            if (p > tokenBegin) {
                tokens.emplace_back(tokenBegin, p);
            }
            if (atEnd) {
                break;
            }
            tokenBegin = p + 1;
        }
    }
    return tokens;
}

Instance ARBO_Data::getIntVector(const std::vector<std::string>& tokens, const std::vector<std::int32_t>& ignoredColumns,
                                 std::size_t limit) {
    Instance instance;
    instance.reserve(std::min(tokens.size(), limit));
    std::size_t ignoredBefore = 0;
    for (std::size_t i = 0; i < tokens.size() && instance.size() < limit; ++i) {
        const bool ignored = std::any_of(ignoredColumns.begin(), ignoredColumns.end(), [i](std::int32_t column) {
            return column >= 0 && static_cast<std::size_t>(column) == i;
        });
        if (ignored) {
            ++ignoredBefore;
            continue;
        }
        instance.push_back(static_cast<std::uint32_t>(getIntValueOfStringAttribute(tokens[i], i - ignoredBefore)));
    }
    return instance;
}

std::int32_t ARBO_Data::getIntValueOfStringAttribute(const std::string& text, std::size_t attributeIndex) {
    assert(stringToIntMaps.size() == intToStringMaps.size() && stringToIntMaps.size() == attributeValueLists.size() &&
           stringToIntMaps.size() == highestValueCodes.size());
    if (attributeIndex == stringToIntMaps.size()) {
        highestValueCodes.push_back(0);
        stringToIntMaps.push_back(StringToIntMap{{text, 0}});
        intToStringMaps.push_back(IntToStringMap{{0, text}});
        attributeValueLists.push_back(ValueList{0});
        return 0;
    }
    if (attributeIndex > stringToIntMaps.size()) {
        return -1;  // attributes arrive one at a time; a gap is a caller's fault
    }
    auto [entry, isNew] = stringToIntMaps[attributeIndex].try_emplace(text, 0);
    if (!isNew) {
        return entry->second;
    }
    const std::int32_t code = ++highestValueCodes[attributeIndex];
    entry->second = code;
    intToStringMaps[attributeIndex].emplace(code, text);
    attributeValueLists[attributeIndex].push_back(code);
    return code;
}

std::int32_t ARBO_Data::random_integer(std::int32_t low, std::int32_t high, arbo::rng::Generator& generator) {
    if (low >= high) {
        return low;
    }
    const std::int64_t span = static_cast<std::int64_t>(high) - low + 1;
    return static_cast<std::int32_t>(low + generator.draw() % span);
}

void ARBO_Data::randomizeDataOrder(arbo::rng::Generator& generator) {
    // Draws, in order: for k = n, n-1, ..., 2 one indexBelow(k), the position in the remaining
    // list of the next instance. The remaining list is kept as a Fenwick tree of "still there"
    // flags, so picking the i-th remaining instance costs O(log n) instead of an erase.
    const std::size_t n = instances.size();
    if (n < 2) {
        return;
    }
    std::vector<std::int32_t> tree(n + 1, 0);
    for (std::size_t j = 1; j <= n; ++j) {
        tree[j] += 1;
        const std::size_t parent = j + (j & (~j + 1));
        if (parent <= n) {
            tree[parent] += tree[j];
        }
    }
    std::size_t topStep = 1;
    while (topStep * 2 <= n) {
        topStep *= 2;
    }

    DataRows shuffled;
    shuffled.reserve(n);
    for (std::size_t remaining = n; remaining >= 1; --remaining) {
        const int pick = generator.indexBelow(static_cast<int>(remaining));
        // Smallest 1-based j whose prefix count reaches pick + 1.
        std::int32_t wanted = pick + 1;
        std::size_t position = 0;
        for (std::size_t step = topStep; step > 0; step /= 2) {
            if (position + step <= n && tree[position + step] < wanted) {
                position += step;
                wanted -= tree[position];
            }
        }
        shuffled.push_back(std::move(instances[position]));
        for (std::size_t j = position + 1; j <= n; j += j & (~j + 1)) {
            tree[j] -= 1;
        }
    }
    instances = std::move(shuffled);
}

DataRows ARBO_Data::getNewTrainingSubset(double from, double to) const {
    const auto [first, last] = fractionRange(from, to, instances.size());
    return copyRows(instances, first, last, false);
}

DataRows ARBO_Data::getNewTrainingSubset(std::int32_t from, std::int32_t to) const {
    const auto [first, last] = positionRange(from, to, instances.size());
    return copyRows(instances, first, last, false);
}

DataRows ARBO_Data::getNewTestSubset(double from, double to) const {
    const auto [first, last] = fractionRange(from, to, instances.size());
    return copyRows(instances, first, last, true);
}

DataRows ARBO_Data::getNewTestSubset(std::int32_t from, std::int32_t to) const {
    const auto [first, last] = positionRange(from, to, instances.size());
    return copyRows(instances, first, last, true);
}

AttributeScope ARBO_Data::getNewFullAttributeScope() const {
    AttributeScope scope;
    scope.reserve(intToStringMaps.size());
    for (const IntToStringMap& values : intToStringMaps) {
        scope.push_back(static_cast<std::int32_t>(values.size()));
    }
    return scope;
}

std::string ARBO_Data::to_string() const {
    std::string text;
    for (const Instance& instance : instances) {
        for (std::size_t a = 0; a < instance.size(); ++a) {
            if (a > 0) {
                text += ',';
            }
            text += std::to_string(instance[a]);
        }
        text += '\n';
    }
    return text;
}

std::string ARBO_Data::attributeValues_to_string() const {
    std::string text;
    for (std::size_t a = 0; a < intToStringMaps.size(); ++a) {
        text += std::to_string(a);
        text += " - ";
        bool first = true;
        for (const auto& [code, value] : intToStringMaps[a]) {
            if (!first) {
                text += ", ";
            }
            text += value;
            first = false;
        }
        text += '\n';
    }
    return text;
}

bool ARBO_Data::saveToFile(const std::string& /*text*/) const {
    const std::filesystem::path path(savedDataPath);
    if (path.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::string text;
    for (const Instance& instance : instances) {
        if (instance.empty()) {
            continue;
        }
        for (std::size_t a = 0; a < instance.size(); ++a) {
            if (a > 0) {
                text += ',';
            }
            if (a < intToStringMaps.size()) {
                const auto value = intToStringMaps[a].find(static_cast<std::int32_t>(instance[a]));
                if (value != intToStringMaps[a].end()) {
                    text += value->second;
                }
            }
        }
        text += '\n';
    }
    // The reader takes a leading byte-order mark for the file's, not the first value's: a first
    // value that begins with one keeps it when the file starts with a mark of its own.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.insert(0, "\xEF\xBB\xBF");
    return ARBO_writeFileAtomically(path, text, true).empty();
}
