#pragma once
// A data set of categorical attributes read from a delimited text file. Every value text is
// coded per attribute as 0, 1, 2 ... in order of first appearance; the class column is moved
// to the end of every instance.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

    // Where saveToFile writes; ends with formatedData/formatedData.data.txt by default.
    std::string savedDataPath = "formatedData/formatedData.data.txt";

    ARBO_Data() = default;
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
    static std::int32_t random_integer(std::int32_t low, std::int32_t high);

    // Puts the instances in a random order: n - 1 draws of an index below the remaining count.
    void randomizeDataOrder();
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
    void readFile(const std::string& path, char separator, const std::vector<std::int32_t>& ignoredColumns,
                  std::int32_t classIndex, bool typesGiven);
};
