#pragma once
// A data set of categorical attributes read from a delimited text file. Every value text is
// coded per attribute as 0, 1, 2 ... in order of first appearance; the class column is moved
// to the end of every instance. Besides delimited text, the reader takes ARFF files with nominal
// attributes, coded the same way, so an ARFF file and the same rows as delimited text agree.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/util/ARBO_BoundedRead.hpp"
#include "engine/util/ARBO_Random.hpp"
#include "engine/util/ARBO_Types.hpp"

class ARBO_Data {
public:
    using IntToStringMap = std::map<std::int32_t, std::string>;
    using StringToIntMap = std::map<std::string, std::int32_t>;
    using ValueList = std::vector<std::int32_t>;

    std::vector<attributeType> attributeTypes;
    DataRows instances;
    std::vector<IntToStringMap> intToStringMaps;     // one per attribute, class last
    std::vector<StringToIntMap> stringToIntMaps;     // inverse of intToStringMaps
    std::vector<ValueList> attributeValueLists;      // 0, 1, ..., k-1 per attribute
    std::vector<std::int32_t> highestValueCodes;     // file column order, used while reading
    std::int64_t attributeCount = 0;
    std::int64_t instanceCount = 0;

    // Input bounds: a longer line, or a file that is not a regular one (a pipe, a device) and
    // gives more than kStreamLimit bytes, is refused as a whole.
    static constexpr std::size_t kLineLimit = ARBO_ReadLimits::kLineLimit;
    static constexpr std::size_t kStreamLimit = ARBO_ReadLimits::kStreamLimit;
    // Columns of a line (separators counted before splitting) or attributes of an ARFF file.
    static constexpr std::size_t kColumnLimit = std::size_t{1} << 16;
    // Column names, class last: from a header line or an ARFF file; empty when the file names none.
    std::vector<std::string> attributeNames;
    // Tokens of the first instance line, ignored columns included; 0 for a file without one.
    std::int64_t columnCount = 0;
    // Why the file could not be read as asked (a header that names a different number of columns,
    // an ARFF attribute that is not nominal, ...); empty when it was. The reader never throws.
    std::string readError;

    // Where saveToFile writes; ends with formatedData/formatedData.data.txt by default.
    std::string savedDataPath = "formatedData/formatedData.data.txt";

    enum class Format { delimited, arff };
    // How a file is laid out. The defaults are the window's reading.
    struct Layout {
        char separator = ',';
        std::vector<std::int32_t> ignoredColumns;
        std::int32_t classIndex = -1;  // counted after the ignored columns; -1: the last column
        bool header = false;           // delimited text whose first line names the columns
        Format format = Format::delimited;
    };
    // ARFF for a name ending in ".arff" (any case), delimited text otherwise.
    static Format formatOf(const std::string& path);

    ARBO_Data() = default;
    // Reads `path` laid out as `layout`: delimited text exactly as the constructor below reads it
    // (a header line taken out first), or ARFF. Problems end up in readError, never in a throw.
    ARBO_Data(const std::string& path, const Layout& layout);
    // Reads `path`. classIndex is the token position of the class column after the ignored
    // columns are dropped, -1 when the class is already last. A file that cannot be opened
    // gives an empty data set; nothing is thrown.
    ARBO_Data(const std::string& path, char separator, const std::vector<std::int32_t>& ignoredColumns,
              std::int32_t classIndex, const std::vector<attributeType>& types);
    // The same, but the coding continues from copies of another data set's value lists and maps
    // (class-last order), so known texts get the same codes in both.
    ARBO_Data(const std::string& path, const std::vector<ValueList>& valueLists,
              const std::vector<IntToStringMap>& codeToText, const std::vector<StringToIntMap>& textToCode,
              char separator, const std::vector<std::int32_t>& ignoredColumns, std::int32_t classIndex,
              const std::vector<attributeType>& types);

    // Non-empty tokens of one line; a token ends at the separator, TAB, LF, CR or the first NUL.
    static std::vector<std::string> split(const std::string& line, char separator);
    // Codes the tokens of one line, dropping the ignored positions. At most `limit` codes are
    // assigned (tokens beyond it are not coded), so a too-long line adds no attributes.
    Instance getIntVector(const std::vector<std::string>& tokens, const std::vector<std::int32_t>& ignoredColumns,
                          std::size_t limit = SIZE_MAX);
    // Code of `text` for attribute `attributeIndex` (file column order), assigning a new one.
    std::int32_t getIntValueOfStringAttribute(const std::string& text, std::size_t attributeIndex);
    static std::int32_t random_integer(std::int32_t low, std::int32_t high, arbo::rng::Generator& generator);

    // Puts the instances in a random order: n - 1 draws of an index below the remaining count.
    void randomizeDataOrder(arbo::rng::Generator& generator);
    // Copies of the instances in [from*n, to*n); empty for fractions outside the accepted range.
    DataRows getNewTrainingSubset(double from, double to) const;
    // Copies of the instances in [from, to); empty unless 0 <= from < n and 0 < to < n.
    DataRows getNewTrainingSubset(std::int32_t from, std::int32_t to) const;
    // As getNewTrainingSubset, each copy without its last code (the class).
    DataRows getNewTestSubset(double from, double to) const;
    DataRows getNewTestSubset(std::int32_t from, std::int32_t to) const;
    // Number of distinct values per attribute, class last.
    AttributeScope getNewFullAttributeScope() const;
    // The coded instances, one line each, codes separated by ",".
    std::string to_string() const;
    // "i - text, text, ...\n" per attribute, class last.
    std::string attributeValues_to_string() const;
    // Writes the instances as value texts to savedDataPath (the argument takes no part).
    // Returns false when the file cannot be written.
    bool saveToFile(const std::string& text) const;

private:
    void readFile(const std::string& path, const Layout& layout, bool typesGiven);
    // Keeps the names of the columns that are not ignored; a count that differs from the
    // first instance line's is a readError.
    void nameColumns(const std::vector<std::string>& names, const std::vector<std::size_t>& ignored,
                     const std::string& path);
};
