#pragma once
// Graphviz DOT files of a decision tree in four drawing styles.
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"

class ARBO_TreeCreature;

class ARBO_DotTreeWrapper {
public:
    std::unique_ptr<ARBO_DecisionTree> tree;                  // own copy of the tree to draw
    std::vector<std::map<std::int32_t, std::string>> intToStringMaps;
    std::vector<std::string> attributeColors;
    // Column names, class last: the readable style labels test nodes with them when given,
    // with the attribute's number otherwise.
    std::vector<std::string> attributeNames;

    ARBO_DotTreeWrapper(const ARBO_DecisionTree& tree, const std::vector<std::map<std::int32_t, std::string>>& maps);
    // Writes one compact-style file per individual: base + "gen" + g + "individ" + i + ".dot".
    ARBO_DotTreeWrapper(const std::vector<const ARBO_TreeCreature*>& individuals, int generation,
                        const std::string& basePath);

    // Each writes the file whole or not at all and returns false when it cannot be written;
    // then `error` (if given) gets the one line naming the file and the reason.
    bool exportToDot(const std::string& path, std::string* error = nullptr) const;
    bool exportToDotSmall(const std::string& path, std::string* error = nullptr) const;
    bool exportToDotTreelike(const std::string& path, std::string* error = nullptr) const;
    bool exportToDotTrafficAndAccu(const std::string& path, std::string* error = nullptr) const;

    static int getAccuracyColor(const ARBO_TreeNode* node);
    static int getPenWidth(int maxTraffic, int traffic);
    int findMaxTraffic() const;

private:
    using ValueMaps = std::vector<std::map<std::int32_t, std::string>>;
    enum class Style { readable, small, treelike, trafficAndAccu };
    // The graph, edge and node defaults of a style.
    static const char* header(Style style);

    // Writes `tree` (not copied) in one style; the population constructor draws through this
    // straight from each individual.
    static bool writeTree(Style style, const ARBO_DecisionTree* tree, const ValueMaps& maps,
                          const std::vector<std::string>& colors, const std::string& path,
                          const std::vector<std::string>& names = {}, std::string* error = nullptr);
    static void writeNodeStatement(std::ostream& out, Style style, const ARBO_TreeNode* node,
                                   const ValueMaps& maps, const std::vector<std::string>& colors,
                                   const std::vector<std::string>& names);
    // Edge statements of the node's subtree, indented 4 * (depth + 1).
    static void getTreeConnectionString(std::ostream& out, const ARBO_TreeNode* node, int depth,
                                        const ValueMaps& maps);
    static void getTreeConnectionStringSmall(std::ostream& out, const ARBO_TreeNode* node, int depth);
    static void getTreeConnectionStringTrafficAndAccu(std::ostream& out, const ARBO_TreeNode* node, int depth,
                                                      int maxTraffic);
    static int maxTrafficOf(const ARBO_DecisionTree* tree);
};
