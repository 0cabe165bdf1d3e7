// Decision tree model: construction, counting, classification, addressing, merging, iteration.
#include <gtest/gtest.h>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Types.hpp"

namespace {

// root tests attribute 0 (2 values): code 0 reaches an unassigned leaf, code 1 a test of
// attribute 1 (3 values) with classes 0, 1, 0.
ARBO_DecisionTree twoLevelTree() {
    ARBO_DecisionTree tree(0, 2, 2);
    // The donor is a temporary that dies at the end of this statement, so the tree must hold its
    // own copies of the merged nodes. The merge swaps one leaf for four nodes, giving 3 - 1 + 4 =
    // 6.
    tree.mergeSubTree(ARBO_DecisionTree(1, 3, 2).root.get(), 2);
    // Positions 3 to 5 exist only after the merge has renumbered nodeList: 0 is the root, 1 its
    // first leaf, 2 the merged test and 3 to 5 that test's leaves.
    tree.nodeList[3]->value = 0;
    tree.nodeList[4]->value = 1;
    tree.nodeList[5]->value = 0;
    return tree;
}

// The pointers still belong to the tree, so use them only while it lives and is not restructured.
std::vector<ARBO_TreeNode*> walk(const ARBO_DecisionTree& tree) {
    std::vector<ARBO_TreeNode*> nodes;
    for (ARBO_TreeIterator it = tree.begin(); it != tree.end(); ++it) nodes.push_back(*it);
    return nodes;
}

TEST(DecisionTree, StumpCountsAndTextForms) {
    ARBO_DecisionTree stump(3, 3, 2);
    EXPECT_EQ(stump.size, 4);
    EXPECT_EQ(stump.endNodeCount, 3);
    EXPECT_EQ(stump.testNodeCount, 1);
    // Each node prints its depth and then its value: the tested attribute for a test node, the
    // class for an end node, X while no class is assigned.
    EXPECT_EQ(stump.to_string(), "root(d0:3) {end(d1:X),end(d1:X),end(d1:X)}");
    // A childless test-node root: the "{" is dropped because no comma follows it.
    ARBO_DecisionTree bare(5, 0, 2);
    EXPECT_EQ(bare.size, 1);
    EXPECT_EQ(bare.testNodeCount, 1);
    EXPECT_EQ(bare.endNodeCount, 0);
    EXPECT_EQ(bare.to_string(), "root(d0:5) }");
    ARBO_DecisionTree classified(2, 2, 2);
    classified.nodeList[1]->value = 0;
    classified.nodeList[2]->value = 1;
    EXPECT_EQ(classified.to_string(), "root(d0:2) {end(d1:0),end(d1:1)}");
}

TEST(DecisionTree, DecideFollowsTheCodeOfTheTestedAttribute) {
    ARBO_DecisionTree tree = twoLevelTree();
    EXPECT_EQ(tree.to_string(), "root(d0:0) {end(d1:X),node(d1:1) {end(d2:0),end(d2:1),end(d2:0)}}");
    tree.nodeList[1]->value = 1;
    // Code 0 of attribute 0 leads straight to leaf 1, so the 2 is never looked at. The next two
    // entries take branch 1, where attribute 1 picks position 4 (class 1) or position 5 (class 0).
    EXPECT_EQ(tree.decide(Instance{0, 2, 9}), 1);
    EXPECT_EQ(tree.decide(Instance{1, 1, 9}), 1);
    EXPECT_EQ(tree.decide(Instance{1, 2, 9}), 0);
    // An unassigned end node yields its -1.
    ARBO_DecisionTree stump(3, 3, 2);
    EXPECT_EQ(stump.decide(Instance{0, 0, 0, 1}), -1);
}

TEST(DecisionTree, ClassificationFailuresPrintTheirLinesAndYieldMinusOne) {
    ARBO_DecisionTree stump(0, 2, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(stump.decide(Instance{}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: getDecideNode(vector<unsigned> entry, TreeNode* node), empty entry\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(stump.decide(Instance{7, 1}), -1);
    const std::string text = testing::internal::GetCapturedStdout();
    // The node's address changes from run to run, so only the text before it and the text after it
    // are compared. rfind from position 0 matches at the start alone.
    EXPECT_EQ(text.rfind("ERROR: getDecideNode(vector<unsigned> entry, TreeNode* node), not finding entry in tree\n"
                         "       nodeID:0x",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" depth=0 childCount=2 value=0 rel. entry value=7\n"), std::string::npos) << text;
    EXPECT_EQ(stump.size, 3);  // nothing changed
}

TEST(DecisionTree, PositionsOutsideTheTreeAreRefusedAndChangeNothing) {
    ARBO_DecisionTree tree = twoLevelTree();
    const std::string before = tree.to_string();
    const std::string message = "ERROR: getPointerOfPosition (int position), out of bounds position given to tree\n";
    // Valid positions run from 0 to size - 1, so tree.size (6 here) is the first one past the end.
    for (int position : {-1, tree.size, 100}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(tree.getSubTree(position), nullptr);
        EXPECT_FALSE(tree.mergeSubTree(tree.root.get(), position));
        EXPECT_FALSE(tree.changeNodeValue(4, position));
        // Each of the three calls prints the message once.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message + message + message);
    }
    EXPECT_EQ(tree.to_string(), before);
    EXPECT_EQ(tree.getSubTree(0), tree.root.get());
    EXPECT_EQ(walk(tree).size(), 6u);
}

TEST(DecisionTree, MergeReplacesASubtreeAndLeavesTheDonorIntact) {
    ARBO_DecisionTree tree(0, 2, 2);
    ARBO_DecisionTree donor = twoLevelTree();
    const std::string donorText = donor.to_string();
    // Another tree's root merged below the root is no longer a root.
    ASSERT_TRUE(tree.mergeSubTree(donor.root.get(), 2));
    EXPECT_EQ(tree.to_string(),
              "root(d0:0) {end(d1:X),node(d1:0) {end(d2:X),node(d2:1) {end(d3:0),end(d3:1),end(d3:0)}}}");
    EXPECT_FALSE(tree.nodeList[2]->isRoot);
    // Position 2 was the root's second child, and the merged node takes over that branch.
    EXPECT_EQ(tree.nodeList[2]->branchIndex, 1);
    EXPECT_EQ(tree.nodeList[2]->parent, tree.root.get());
    // One leaf of the three-node stump gives way to the donor's six nodes: 3 - 1 + 6 = 8. End
    // nodes go from 2 to 2 - 1 + 4 = 5.
    EXPECT_EQ(tree.size, 8);
    EXPECT_EQ(tree.endNodeCount, 5);
    EXPECT_EQ(donor.to_string(), donorText);
    // Position 0 replaces the whole tree.
    ASSERT_TRUE(tree.mergeSubTree(donor.nodeList[2], 0));
    // The donor node sat at depth 1; its copy becomes the root, with depths counted from 0 again.
    EXPECT_EQ(tree.to_string(), "root(d0:1) {end(d1:0),end(d1:1),end(d1:0)}");
    EXPECT_TRUE(tree.root->isRoot);
    EXPECT_EQ(tree.size, 4);
}

TEST(DecisionTree, IterationVisitsTheNodeListInOrder) {
    ARBO_DecisionTree tree = twoLevelTree();
    tree.mergeSubTree(ARBO_DecisionTree(2, 2, 2).root.get(), 3);
    const auto nodes = walk(tree);
    ASSERT_EQ(static_cast<int>(nodes.size()), tree.size);
    // Compares the node pointers themselves, so both the order and the identity of the nodes must
    // agree.
    EXPECT_EQ(nodes, tree.nodeList);
    for (ARBO_TreeNode* node : nodes)
        if (node->parent) {
            EXPECT_EQ(node->depth, node->parent->depth + 1);
        }
}

TEST(DecisionTree, CopiesAreIndependent) {
    // Held on the heap so that the original can be destroyed while the copy lives on.
    auto original = std::make_unique<ARBO_DecisionTree>(twoLevelTree());
    original->nodeList[2]->endNodeAccuracies = {3, 4};
    original->nodeList[2]->traffic = 7;
    ARBO_DecisionTree copy(*original);
    EXPECT_EQ(copy.to_string(), original->to_string());
    EXPECT_EQ(copy.nodeList[2]->endNodeAccuracies, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(copy.nodeList[2]->traffic, 7);
    EXPECT_NE(copy.nodeList[2], original->nodeList[2]);
    const std::string text = copy.to_string();
    original.reset();
    // A copy that still pointed into the original would read freed nodes here and in the walk
    // below.
    EXPECT_EQ(copy.to_string(), text);
    EXPECT_EQ(walk(copy).size(), 6u);
}

TEST(DecisionTree, EmptyTreeIsHarmless) {
    ARBO_DecisionTree empty(2);
    // With no root to start from, the recount must still work and leave a size of 0.
    empty.updateNodeCountAndList();
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.to_string(), "");
    EXPECT_EQ(empty.decide(Instance{1}), -1);
    EXPECT_EQ(walk(empty).size(), 0u);
}

}  // namespace
