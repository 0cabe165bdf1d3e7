#pragma once
// A decision tree kept in a text file together with what it needs to be used without its
// training file: the value texts of every attribute and of the class (the text of code i at
// position i) and the column names when the training file had them. docs/saved-tree.md
// describes the format.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"

class ARBO_Data;

class ARBO_SavedTree {
public:
    std::unique_ptr<ARBO_DecisionTree> tree;
    std::vector<std::vector<std::string>> valueTexts;  // per attribute, class last
    std::vector<std::string> names;                    // class last; empty when the columns had none
    std::int64_t trainingRows = 0;                     // rows the tree was trained on

    // The deepest tree a file may hold; parse() refuses a deeper one, naming the line.
    static constexpr std::int32_t kMostDepth = 4096;

    ARBO_SavedTree() = default;
    // A copy of `tree` with the texts and names of the data set it was trained on, `trainingRows`
    // of which it saw.
    ARBO_SavedTree(const ARBO_DecisionTree& tree, const ARBO_Data& data, std::int64_t trainingRows);

    std::size_t attributeCount() const { return valueTexts.empty() ? 0 : valueTexts.size() - 1; }
    const std::vector<std::string>& classTexts() const { return valueTexts.back(); }

    // The file's text.
    std::string text() const;
    // Reads the file's text; none, with `error` saying what is wrong and on which line, when the
    // text is not a saved tree.
    static std::optional<ARBO_SavedTree> parse(const std::string& text, std::string& error);

    // The tree as indented text: one line per branch, "name = value", with ": class" at a leaf.
    std::string indentedText() const;
    // Column name, or "attribute N" when the training file had none.
    std::string nameOf(std::size_t column) const;
    // Value maps in the data set's shape (code to text), for the DOT exporter.
    std::vector<std::map<std::int32_t, std::string>> valueMaps() const;
    // Code of `text` in `column`, or -1 for a text the tree was not trained with.
    std::int32_t codeOf(std::size_t column, const std::string& text) const;

private:
    std::vector<std::map<std::string, std::int32_t>> codes_;  // inverse of valueTexts
    void indexCodes();
};
