#include "engine/tree/ARBO_DecisionTree.hpp"

#include <sstream>

#include "engine/util/ARBO_Messages.hpp"

// ---- ARBO_TreeNode ---------------------------------------------------------------------------

ARBO_TreeNode::ARBO_TreeNode(ARBO_TreeNode* parent_, std::int32_t depth_, std::int32_t tallyLength,
                             std::int32_t value_, std::int32_t branchIndex_, bool isEndNode_)
    : parent(parent_),
      isEndNode(isEndNode_),
      endNodeAccuracies(static_cast<std::size_t>(tallyLength > 0 ? tallyLength : 0), 0),
      depth(depth_),
      value(value_),
      branchIndex(branchIndex_) {}

ARBO_TreeNode::ARBO_TreeNode(const ARBO_TreeNode& other)
    : isEndNode(other.isEndNode),
      endNodeAccuracies(other.endNodeAccuracies),
      isRoot(other.isRoot),
      traffic(other.traffic),
      depth(other.depth),
      value(other.value) {
    children.reserve(other.children.size());
    for (const auto& child : other.children) {
        auto copy = std::make_unique<ARBO_TreeNode>(*child);
        copy->branchIndex = child->branchIndex;
        copy->parent = this;
        children.push_back(std::move(copy));
    }
}

ARBO_TreeNode::~ARBO_TreeNode() = default;

void ARBO_TreeNode::setDepth(std::int32_t d) {
    depth = d;
    for (auto& child : children) child->setDepth(d + 1);
}

void ARBO_TreeNode::clearEndNodeAccuracies() {
    std::fill(endNodeAccuracies.begin(), endNodeAccuracies.end(), 0);
}

// ---- ARBO_TreeIterator -----------------------------------------------------------------------

ARBO_TreeIterator& ARBO_TreeIterator::operator++() {
    ARBO_TreeNode* c = current;
    if (c == nullptr) return *this;
    if (!c->children.empty()) {
        current = c->children.front().get();
        return *this;
    }
    for (;;) {
        if (c->isRoot || c->parent == nullptr) {
            current = nullptr;
            return *this;
        }
        ARBO_TreeNode* p = c->parent;
        if (c->branchIndex < static_cast<std::int32_t>(p->children.size()) - 1) {
            current = p->children[static_cast<std::size_t>(c->branchIndex + 1)].get();
            return *this;
        }
        c = p;
    }
}

// ---- ARBO_DecisionTree -----------------------------------------------------------------------

ARBO_DecisionTree::ARBO_DecisionTree(std::int32_t attribute, std::int32_t childCount, std::int32_t classCount_)
    : classCount(classCount_) {
    root = std::make_unique<ARBO_TreeNode>(nullptr, 0, classCount, attribute, -1, false);
    root->isRoot = true;
    for (std::int32_t i = 0; i < childCount; ++i)
        root->children.push_back(std::make_unique<ARBO_TreeNode>(root.get(), 1, classCount, -1, i, true));
    updateNodeCountAndList();
}

ARBO_DecisionTree::ARBO_DecisionTree(std::int32_t classCount_) : classCount(classCount_) {}

ARBO_DecisionTree::ARBO_DecisionTree(const ARBO_DecisionTree& other) : classCount(other.classCount) {
    if (other.root) root = std::make_unique<ARBO_TreeNode>(*other.root);
    // One allocation of the final size: growing a list of hundreds of nodes step by step makes
    // several large requests, each of which has the allocator consolidate its free small chunks.
    nodeList.reserve(other.nodeList.size());
    updateNodeCountAndList();
}

ARBO_DecisionTree::~ARBO_DecisionTree() = default;

void ARBO_DecisionTree::updateNodeCountAndList() {
    auto counts = countNodes_andUpdateTree(nullptr, 0);
    testNodeCount = counts.first;
    endNodeCount = counts.second;
    size = testNodeCount + endNodeCount;
}

std::pair<std::int32_t, std::int32_t> ARBO_DecisionTree::countNodes_andUpdateTree(ARBO_TreeNode* node,
                                                                                  std::int32_t d) {
    if (node == nullptr) {
        nodeList.clear();
        if (!root) return {0, 0};
        node = root.get();
        node->isRoot = true;
    }
    nodeList.push_back(node);
    node->depth = d;
    if (node->isEndNode) return {0, 1};
    std::pair<std::int32_t, std::int32_t> counts{1, 0};
    for (std::size_t i = 0; i < node->children.size(); ++i) {
        ARBO_TreeNode* child = node->children[i].get();
        child->branchIndex = static_cast<std::int32_t>(i);
        counts = counts + countNodes_andUpdateTree(child, d + 1);
    }
    return counts;
}

ARBO_TreeNode* ARBO_DecisionTree::getEndNode(std::span<const std::uint32_t> instance, ARBO_TreeNode* start) const {
    if (instance.empty()) {
        arbo::messages::write("WARNING: getDecideNode(vector<unsigned> entry, TreeNode* node), empty entry\n");
        return nullptr;
    }
    ARBO_TreeNode* node = start != nullptr ? start : root.get();
    if (node == nullptr) return nullptr;
    while (!node->isEndNode) {
        const auto attribute = static_cast<std::size_t>(node->value);
        const bool inRange = node->value >= 0 && attribute < instance.size();
        ARBO_TreeNode* next = nullptr;
        if (inRange) {
            const auto code = static_cast<std::int32_t>(instance[attribute]);
            // Child i answers code i while the invariants hold; scan only if they do not.
            if (code >= 0 && static_cast<std::size_t>(code) < node->children.size() &&
                node->children[static_cast<std::size_t>(code)]->branchIndex == code) {
                next = node->children[static_cast<std::size_t>(code)].get();
            } else {
                for (const auto& child : node->children)
                    if (child->branchIndex == code) {
                        next = child.get();
                        break;
                    }
            }
        }
        if (next == nullptr) {
            std::ostringstream text;
            text << "ERROR: getDecideNode(vector<unsigned> entry, TreeNode* node), not finding entry in tree\n"
                 << "       nodeID:" << static_cast<const void*>(node) << " depth=" << node->depth
                 << " childCount=" << node->children.size() << " value=" << node->value << " rel. entry value=";
            if (inRange) text << instance[attribute];
            text << "\n";
            arbo::messages::write(text.str());
            return nullptr;
        }
        node = next;
    }
    return node;
}

std::int32_t ARBO_DecisionTree::decide(std::span<const std::uint32_t> instance) const {
    const ARBO_TreeNode* node = getEndNode(instance);
    return node == nullptr ? -1 : node->value;
}

ARBO_TreeNode* ARBO_DecisionTree::getPointerOfPosition(std::int32_t position) const {
    if (position < 0 || position >= size || static_cast<std::size_t>(position) >= nodeList.size()) {
        arbo::messages::write("ERROR: getPointerOfPosition (int position), out of bounds position given to tree\n");
        return nullptr;
    }
    return nodeList[static_cast<std::size_t>(position)];
}

ARBO_TreeNode* ARBO_DecisionTree::getSubTree(std::int32_t position) const { return getPointerOfPosition(position); }

bool ARBO_DecisionTree::mergeSubTree(const ARBO_TreeNode* node, std::int32_t position) {
    ARBO_TreeNode* target = getPointerOfPosition(position);
    if (target == nullptr || node == nullptr) return false;
    auto copy = std::make_unique<ARBO_TreeNode>(*node);
    if (position != 0) copy->isRoot = false;
    copy->branchIndex = target->branchIndex;
    copy->setDepth(target->depth);
    if (target == root.get()) {
        root = std::move(copy);  // frees the old tree
    } else {
        ARBO_TreeNode* p = target->parent;
        copy->parent = p;
        p->children[static_cast<std::size_t>(target->branchIndex)] = std::move(copy);  // frees the target
    }
    updateNodeCountAndList();
    return true;
}

bool ARBO_DecisionTree::changeNodeValue(std::int32_t newValue, std::int32_t position) {
    ARBO_TreeNode* target = getPointerOfPosition(position);
    if (target == nullptr) return false;
    target->value = newValue;
    return true;
}

namespace {
// "<head> {" + each child's text and "," + the last character dropped + "}".
std::string withChildren(std::string text, const ARBO_TreeNode* node) {
    text += " {";
    for (const auto& child : node->children) {
        text += ARBO_DecisionTree::to_stringRecursive(child.get());
        text += ",";
    }
    text.pop_back();
    text += "}";
    return text;
}
}  // namespace

std::string ARBO_DecisionTree::to_stringRecursive(const ARBO_TreeNode* node) {
    const std::string depth = std::to_string(node->depth);
    if (node->isEndNode)
        return node->value == -1 ? "end(d" + depth + ":X)" : "end(d" + depth + ":" + std::to_string(node->value) + ")";
    return withChildren("node(d" + depth + ":" + std::to_string(node->value) + ")", node);
}

std::string ARBO_DecisionTree::to_string() const {
    if (!root) return "";
    return withChildren("root(d" + std::to_string(root->depth) + ":" + std::to_string(root->value) + ")", root.get());
}
