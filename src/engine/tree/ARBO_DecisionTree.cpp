#include "engine/tree/ARBO_DecisionTree.hpp"

#include <atomic>
#include <charconv>
#include <sstream>

#include "engine/util/ARBO_Messages.hpp"

// ---- ARBO_TreeNode ---------------------------------------------------------------------------

ARBO_TreeNode::ARBO_TreeNode(ARBO_TreeNode* parent_, std::int32_t depth_, std::int32_t tallyLength,
                             std::int32_t value_, std::int32_t branchIndex_, bool isEndNode_)
    : parent(parent_),
      endNodeAccuracies(static_cast<std::size_t>(tallyLength > 0 ? tallyLength : 0), 0),
      isEndNode(isEndNode_),
      depth(depth_),
      value(value_),
      branchIndex(branchIndex_) {}

ARBO_TreeNode::ARBO_TreeNode(InBlock, const ARBO_TreeNode& other, ARBO_TreeNode* parent_, std::int32_t depth_,
                             std::int32_t branchIndex_, bool isRoot_)
    : parent(parent_),
      traffic(other.traffic),
      endNodeAccuracies(other.endNodeAccuracies),
      isEndNode(other.isEndNode),
      isRoot(isRoot_),
      inBlock_(true),
      depth(depth_),
      value(other.value),
      branchIndex(branchIndex_),
      scored_(other.scored_) {}

ARBO_TreeNode::ARBO_TreeNode(InBlock, const ARBO_TreeNode& other)
    : traffic(other.traffic),
      endNodeAccuracies(other.endNodeAccuracies),
      isEndNode(other.isEndNode),
      isRoot(other.isRoot),
      inBlock_(true),
      depth(other.depth),
      value(other.value),
      branchIndex(other.branchIndex),
      scored_(other.scored_) {}

ARBO_TreeNode::ARBO_TreeNode(const ARBO_TreeNode& other)
    : traffic(other.traffic),
      endNodeAccuracies(other.endNodeAccuracies),
      isEndNode(other.isEndNode),
      isRoot(other.isRoot),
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

ARBO_NodePtr* ARBO_ChildList::allocateList(std::size_t capacity) {
    ARBO_NodePtr* const storage = std::allocator<ARBO_NodePtr>{}.allocate(capacity + 1);
    std::memcpy(static_cast<void*>(storage), &capacity, sizeof capacity);
    std::uninitialized_value_construct_n(storage + 1, capacity);  // cannot throw
    return storage + 1;
}

std::size_t ARBO_ChildList::capacity() const {
    std::size_t capacity;
    std::memcpy(&capacity, static_cast<const void*>(data_ - 1), sizeof capacity);
    return capacity;
}

void ARBO_ChildList::own(std::size_t room) {
    if (owned_ && room <= capacity()) return;
    const std::size_t capacity = std::max<std::size_t>({room, size_, 4});
    ARBO_NodePtr* const list = allocateList(capacity);
    const std::uint32_t size = size_;
    for (std::uint32_t i = 0; i < size; ++i) list[i] = std::move(data_[i]);
    release();
    data_ = list;  // owned while owned_ is set: release() frees it
    size_ = size;
    owned_ = 1;
}

void ARBO_ChildList::release() {
    if (owned_) {
        // The entries first (the nodes they own go with them), then the storage.
        const std::size_t n = capacity();
        std::destroy_n(data_, n);
        std::allocator<ARBO_NodePtr>{}.deallocate(data_ - 1, n + 1);
    }
    data_ = nullptr;
    size_ = 0;
    owned_ = 0;
}

void ARBO_ChildList::push_back(ARBO_NodePtr child) {
    const std::size_t size = size_;
    own(owned_ && size < capacity() ? size + 1 : std::max<std::size_t>(size + 1, 2 * size));
    data_[size] = std::move(child);
    size_ = static_cast<std::uint32_t>(size + 1);
}

void ARBO_ChildList::pop_back() {
    own(size_);
    data_[--size_] = nullptr;
}

ARBO_ChildList::iterator ARBO_ChildList::erase(const_iterator at) {
    const auto i = static_cast<std::size_t>(at - data_);
    own(size_);
    for (std::size_t k = i; k + 1 < size_; ++k) data_[k] = std::move(data_[k + 1]);
    data_[--size_] = nullptr;
    return data_ + i;
}

void ARBO_ChildList::clear() {
    if (!owned_) {
        data_ = nullptr;
    } else {
        for (std::uint32_t i = 0; i < size_; ++i) data_[i] = nullptr;
    }
    size_ = 0;
}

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
    takeCopy(other, false);
}

void ARBO_DecisionTree::takeCopy(const ARBO_DecisionTree& other, bool keepScoring) {
    if (!other.listedWhole_ || !relocateRuns(other, other.size, 0, nullptr, 0, 0, 0, -1)) copyPlain(other, true);
    if (keepScoring) scoringStamp_ = listedWhole_ ? other.scoringStamp_ : 0;
}

namespace {
// Storage for n nodes and, after them, their n - 1 child slots, in whole nodes (both align to 8
// bytes), of which none is built yet.
ARBO_Block<ARBO_TreeNode> nodeStorage(std::size_t n) {
    static_assert(alignof(ARBO_TreeNode) % alignof(ARBO_NodePtr) == 0);
    const std::size_t slotRoom = ((n - 1) * sizeof(ARBO_NodePtr) + sizeof(ARBO_TreeNode) - 1) / sizeof(ARBO_TreeNode);
    return ARBO_Block<ARBO_TreeNode>(std::allocator<ARBO_TreeNode>{}.allocate(n + slotRoom), {n + slotRoom, 0, true});
}
}  // namespace

void ARBO_DecisionTree::reserveStorage(std::size_t n) {
    if (n == 0) return;
    reserved_ = nodeStorage(n);
    reservedFor_ = n;
    nodeList.reserve(n);
}

ARBO_DecisionTree::ARBO_DecisionTree(PlainCopy, const ARBO_DecisionTree& other) : classCount(other.classCount) {
    copyPlain(other, false);
}

void ARBO_DecisionTree::copyPlain(const ARBO_DecisionTree& other, bool byBytes) {
    if (other.listedWhole_) {
        const Run whole{other.nodeList.data(), static_cast<std::int32_t>(other.nodeList.size()), 0};
        if (byBytes) storeRuns<true>({whole}, -1);
        else storeRuns<false>({whole}, -1);
        return;
    }
    auto& order = gathered();
    order.clear();
    gatherWalk(order, other.root.get(), nullptr, nullptr);
    storeGathered(order, nullptr, -1);
}

ARBO_DecisionTree::ARBO_DecisionTree(KeepScoring, const ARBO_DecisionTree& other) : classCount(other.classCount) {
    takeCopy(other, true);
}

ARBO_DecisionTree::ARBO_DecisionTree(const ARBO_DecisionTree& base, std::int32_t position,
                                     const ARBO_DecisionTree& donorTree, std::int32_t donorPosition)
    : classCount(base.classCount) {
    takeCrossover(base, position, donorTree, donorPosition);
}

void ARBO_DecisionTree::takeCrossover(const ARBO_DecisionTree& base, std::int32_t position,
                                      const ARBO_DecisionTree& donorTree, std::int32_t donorPosition) {
    const auto valid = [](const ARBO_DecisionTree& t, std::int32_t at) {
        return at >= 0 && at < t.size && static_cast<std::size_t>(at) < t.nodeList.size();
    };
    if (base.listedWhole_ && donorTree.listedWhole_ && valid(base, position) && valid(donorTree, donorPosition)) {
        const ARBO_TreeNode* target = base.nodeList[static_cast<std::size_t>(position)];
        const ARBO_TreeNode* donor = donorTree.nodeList[static_cast<std::size_t>(donorPosition)];
        if (relocateRuns(base, position, base.subtreeLength(position), &donorTree, donorPosition,
                         donorTree.subtreeLength(donorPosition), target->depth - donor->depth, target->branchIndex)) {
            // The donor's rows are new; the base's nodes elsewhere keep theirs.
            markRescore(nodeList[static_cast<std::size_t>(position)]);
            scoringStamp_ = base.scoringStamp_;
            return;
        }
    }
    crossPlain(base, position, donorTree, donorPosition, true);
}

ARBO_DecisionTree::ARBO_DecisionTree(PlainCopy, const ARBO_DecisionTree& base, std::int32_t position,
                                     const ARBO_DecisionTree& donorTree, std::int32_t donorPosition)
    : classCount(base.classCount) {
    crossPlain(base, position, donorTree, donorPosition, false);
}

void ARBO_DecisionTree::crossPlain(const ARBO_DecisionTree& base, std::int32_t position,
                                   const ARBO_DecisionTree& donorTree, std::int32_t donorPosition, bool byBytes) {
    const ARBO_TreeNode* target = base.getPointerOfPosition(position);
    const ARBO_TreeNode* donor = target != nullptr ? donorTree.getPointerOfPosition(donorPosition) : nullptr;
    if (donor == nullptr && base.listedWhole_) {
        const Run whole{base.nodeList.data(), static_cast<std::int32_t>(base.nodeList.size()), 0};
        if (byBytes) storeRuns<true>({whole}, -1);
        else storeRuns<false>({whole}, -1);
        scoringStamp_ = base.scoringStamp_;
        return;
    }
    auto& order = gathered();
    order.clear();
    if (donor == nullptr) {
        gatherWalk(order, base.root.get(), nullptr, nullptr);
    } else if (base.listedWhole_ && donorTree.listedWhole_) {
        // Three runs: base before the target, the donor's subtree, base after the target.
        const std::int32_t p = position, s = base.subtreeLengthByDepths(position);
        const std::int32_t q = donorPosition, m = donorTree.subtreeLengthByDepths(donorPosition);
        ARBO_TreeNode* const* b = base.nodeList.data();
        const Run before{b, p, 0};
        const Run donated{donorTree.nodeList.data() + q, m, target->depth - donor->depth};
        const Run after{b + p + s, base.size - p - s, 0};
        if (byBytes) storeRuns<true>({before, donated, after}, target->branchIndex);
        else storeRuns<false>({before, donated, after}, target->branchIndex);
        // The donor's rows are new; the base's nodes elsewhere keep theirs.
        markRescore(nodeList[static_cast<std::size_t>(p)]);
        scoringStamp_ = base.scoringStamp_;
        return;
    } else {
        gatherWalk(order, base.root.get(), target, donor);
    }
    storeGathered(order, donor, -1);
}

ARBO_DecisionTree::ARBO_DecisionTree(ARBO_DecisionTree&& other) noexcept
    : root(std::move(other.root)),
      endNodeCount(std::exchange(other.endNodeCount, 0)),
      testNodeCount(std::exchange(other.testNodeCount, 0)),
      size(std::exchange(other.size, 0)),
      classCount(other.classCount),
      nodeList(std::move(other.nodeList)),
      block_(std::move(other.block_)),
      slots_(std::move(other.slots_)),
      listedWhole_(std::exchange(other.listedWhole_, false)),
      listInBlock_(std::exchange(other.listInBlock_, false)),
      scoringStamp_(std::exchange(other.scoringStamp_, 0)),
      id_(std::exchange(other.id_, newId())),
      edits_(other.edits_) {
    other.nodeList.clear();
}

std::uint64_t ARBO_DecisionTree::newId() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The root's link asks its node whether it is in the block: it goes before the block. Slots
// that hold nodes of the block let go of them unasked, by address: asking would read every
// node once more, and a block node is freed with its block anyway.
ARBO_DecisionTree::~ARBO_DecisionTree() {
    root.reset();
    if (!slots_ || !block_ || !slots_.get_deleter().destroy) return;
    const auto first = reinterpret_cast<std::uintptr_t>(block_.get());
    const std::uintptr_t bytes = block_.get_deleter().capacity * sizeof(ARBO_TreeNode);
    ARBO_NodePtr* const slots = slots_.get();
    for (std::size_t i = 0; i < slots_.get_deleter().built; ++i)
        if (reinterpret_cast<std::uintptr_t>(slots[i].get()) - first < bytes) (void)slots[i].release();
}

void ARBO_DecisionTree::updateNodeCountAndList() {
    updateNodeCountAndListKeepingScoring();
    forgetScoring();
}

void ARBO_DecisionTree::markRescore(ARBO_TreeNode* node) {
    ++edits_;
    node->setScoredCorrect(ARBO_TreeNode::kRescoreAll);
    for (ARBO_TreeNode* up = node; !up->isRoot && up->parent != nullptr;) {
        up = up->parent;
        if (up->scoredCorrect() != ARBO_TreeNode::kRescoreAll) up->setScoredCorrect(ARBO_TreeNode::kRescoreBelow);
    }
}

void ARBO_DecisionTree::updateNodeCountAndListKeepingScoring() {
    ++edits_;
    listedWhole_ = true;  // until an end node with children turns up
    listInBlock_ = false;
    auto counts = countNodes_andUpdateTree(nullptr, 0);
    testNodeCount = counts.first;
    endNodeCount = counts.second;
    size = testNodeCount + endNodeCount;
    // An edit may have given block nodes or slots storage of their own.
    if (block_) block_.get_deleter().destroy = true;
    if (slots_) slots_.get_deleter().destroy = true;
}

ARBO_DecisionTree::ListedSpan ARBO_DecisionTree::listedSpan(std::int32_t position) const {
    ListedSpan span;
    if (position < 0 || static_cast<std::size_t>(position) >= nodeList.size()) return span;
    const std::int32_t depth = nodeList[static_cast<std::size_t>(position)]->depth;
    for (std::size_t i = static_cast<std::size_t>(position);
         i < nodeList.size() && (i == static_cast<std::size_t>(position) || nodeList[i]->depth > depth); ++i) {
        ++span.length;
        span.tests += nodeList[i]->isEndNode ? 0 : 1;
    }
    return span;
}

void ARBO_DecisionTree::relistSubtree(std::int32_t position, ListedSpan before, ARBO_TreeNode* top) {
    const std::size_t at = static_cast<std::size_t>(position);
    if (!listedWhole_ || top == nullptr || position < 0 || nodeList.size() != static_cast<std::size_t>(size) ||
        at + static_cast<std::size_t>(before.length) > nodeList.size() || before.length <= 0) {
        updateNodeCountAndListKeepingScoring();
        return;
    }
    ++edits_;
    listInBlock_ = false;
    if (block_) block_.get_deleter().destroy = true;
    if (slots_) slots_.get_deleter().destroy = true;
    // The subtree in pre-order, as countNodes_andUpdateTree lists it: depths from the top's
    // parent, branch indices, end nodes not descended into.
    thread_local std::vector<ARBO_TreeNode*> walked;
    thread_local std::vector<ARBO_TreeNode*> stack;
    walked.clear();
    stack.clear();
    if (top == root.get()) {
        top->isRoot = true;
        top->depth = 0;
    } else {
        top->depth = top->parent->depth + 1;
    }
    stack.push_back(top);
    std::int32_t tests = 0;
    while (!stack.empty()) {
        ARBO_TreeNode* node = stack.back();
        stack.pop_back();
        walked.push_back(node);
        if (node->isEndNode) {
            if (!node->children.empty()) listedWhole_ = false;
            continue;
        }
        ++tests;
        const std::size_t n = node->children.size();
        for (std::size_t i = 0; i < n; ++i) {
            ARBO_TreeNode* child = node->children[i].get();
            child->branchIndex = static_cast<std::int32_t>(i);
            child->depth = node->depth + 1;
        }
        for (std::size_t i = n; i-- > 0;) stack.push_back(node->children[i].get());
    }
    const std::size_t oldLength = static_cast<std::size_t>(before.length);
    const std::size_t newLength = walked.size();
    const std::size_t tail = nodeList.size() - at - oldLength;
    if (newLength > oldLength) nodeList.resize(nodeList.size() + newLength - oldLength);
    ARBO_TreeNode** const list = nodeList.data();
    if (newLength != oldLength && tail != 0)
        std::memmove(static_cast<void*>(list + at + newLength), static_cast<const void*>(list + at + oldLength),
                     tail * sizeof(ARBO_TreeNode*));
    if (newLength < oldLength) nodeList.resize(nodeList.size() - (oldLength - newLength));
    std::copy(walked.begin(), walked.end(), nodeList.begin() + static_cast<std::ptrdiff_t>(at));
    testNodeCount += tests - before.tests;
    endNodeCount += static_cast<std::int32_t>(newLength) - tests - (before.length - before.tests);
    size = testNodeCount + endNodeCount;
}

std::vector<ARBO_DecisionTree::Source>& ARBO_DecisionTree::gathered() {
    thread_local std::vector<Source> order;
    return order;
}

std::int32_t ARBO_DecisionTree::subtreeLength(std::int32_t position) const {
    if (!sitsInItsBlock()) return subtreeLengthByDepths(position);
    // In pre-order in one block, the subtree ends where the node after it begins: a walk up the
    // links, not over the subtree.
    const ARBO_TreeNode* const x = block_.get() + position;
    const ARBO_TreeNode* const next = ARBO_nodeAfterSubtree(x);
    if (next == nullptr) return size - position;
    const auto at = [](const ARBO_TreeNode* n) { return reinterpret_cast<std::uintptr_t>(n); };
    if (at(next) > at(x) && at(next) < at(block_.get() + size)) return static_cast<std::int32_t>(next - x);
    return subtreeLengthByDepths(position);  // links that do not follow the invariants
}

std::int32_t ARBO_DecisionTree::subtreeLengthByDepths(std::int32_t position) const {
    const std::int32_t depth = nodeList[static_cast<std::size_t>(position)]->depth;
    std::int32_t end = position + 1;
    while (end < size && nodeList[static_cast<std::size_t>(end)]->depth > depth) ++end;
    return end - position;
}

std::pair<ARBO_Block<ARBO_TreeNode>, ARBO_Block<ARBO_NodePtr>> ARBO_DecisionTree::newBlocks(std::size_t n,
                                                                                           bool emptySlots) {
    ARBO_Block<ARBO_TreeNode> block;
    ARBO_Block<ARBO_NodePtr> slots;
    if (n == 0) return {std::move(block), std::move(slots)};
    if (reserved_ && reservedFor_ == n) {
        block = std::move(reserved_);
        reservedFor_ = 0;
    } else {
        block = nodeStorage(n);
    }
    if (n > 1) {
        auto* const room = static_cast<void*>(block.get() + n);
        slots = ARBO_Block<ARBO_NodePtr>(static_cast<ARBO_NodePtr*>(room), {n - 1, 0, true, false});
        if (emptySlots) {
            std::uninitialized_value_construct_n(slots.get(), n - 1);
            slots.get_deleter().built = n - 1;
        }
    }
    return {std::move(block), std::move(slots)};
}

void ARBO_DecisionTree::keepListedBlocks(ARBO_Block<ARBO_TreeNode> block, ARBO_Block<ARBO_NodePtr> slots, bool own,
                                         std::size_t n, std::int32_t ends) {
    keepBlocks(std::move(block), std::move(slots), own);
    endNodeCount = ends;
    testNodeCount = static_cast<std::int32_t>(n) - ends;
    size = static_cast<std::int32_t>(n);
    listedWhole_ = true;
    listInBlock_ = true;
}

void ARBO_DecisionTree::keepBlocks(ARBO_Block<ARBO_TreeNode> block, ARBO_Block<ARBO_NodePtr> slots, bool own) {
    if (block) block.get_deleter().destroy = own;
    if (slots) slots.get_deleter().destroy = own;
    // The old blocks and owned nodes go only now: the donor may have been among them.
    auto oldBlock = std::move(block_);
    auto oldSlots = std::move(slots_);
    ARBO_NodePtr oldRoot = std::move(root);  // released first: its link reads its node
    root = block ? ARBO_NodePtr(block.get()) : nullptr;
    block_ = std::move(block);
    slots_ = std::move(slots);
}

template <bool ByBytes>
void ARBO_DecisionTree::storeRuns(std::initializer_list<Run> runs, std::int32_t donorBranch) {
    std::size_t n = 0;
    for (const Run& run : runs) n += static_cast<std::size_t>(run.count);
    auto [block, slots] = newBlocks(n);
    ARBO_TreeNode* const nodes = block.get();
    nodeList.resize(n);
    ARBO_TreeNode** const listed = nodeList.data();
    // Per depth, the last node stored there and its child slots: a node's parent is the last one
    // a level up. Kept together, so that linking a node is one read, not a chain of them.
    struct Last {
        ARBO_TreeNode* node;
        ARBO_NodePtr* slots;
    };
    thread_local std::vector<Last> lastAtDepth;
    std::vector<Last>& lastAt = lastAtDepth;
    std::int32_t ends = 0;
    bool own = false;  // some node's tallies are on the heap
    ARBO_NodePtr* nextSlot = slots.get();
    std::size_t built = 0;
    std::size_t k = 0;
    for (const Run& run : runs) {
        ARBO_TreeNode* const* const from = run.nodes;
        if constexpr (ByBytes) {
            // Nodes that follow each other in memory (most of them: an edited tree keeps the
            // rest in its block) are copied as one stretch of bytes; the links are set below.
            for (std::int32_t i = 0; i < run.count;) {
                std::int32_t j = i + 1;
                while (j < run.count && from[j] == from[j - 1] + 1) ++j;
                std::memcpy(static_cast<void*>(nodes + built + static_cast<std::size_t>(i)),
                            static_cast<const void*>(from[i]), static_cast<std::size_t>(j - i) * sizeof(ARBO_TreeNode));
                i = j;
            }
        }
        for (std::int32_t i = 0; i < run.count; ++i) {
            const ARBO_TreeNode& source = *from[i];
            ARBO_TreeNode* to = nodes + built;
            if constexpr (ByBytes) {
                // The bytes' list and heap tallies are the source's: the copy gets its own.
                to->inBlock_ = true;
                to->children.owned_ = 0;
                to->endNodeAccuracies.ownAfterBytes(source.endNodeAccuracies);
            } else {
                to = std::construct_at(nodes + built, ARBO_TreeNode::InBlock{}, source);
            }
            const auto childCount = static_cast<std::uint32_t>(source.children.size());
            std::size_t depth = 0;
            if (built == 0) {
                to->parent = nullptr;
                to->depth = 0;
                to->branchIndex = -1;
                to->isRoot = true;
                if (lastAt.empty()) lastAt.resize(1);
            } else {
                depth = static_cast<std::size_t>(source.depth + run.depthShift);
                if (lastAt.size() <= depth) lastAt.resize(std::max(depth + 1, 2 * lastAt.size()));
                const Last parent = lastAt[depth - 1];
                // The donor's top takes the target's place, and is no longer a root.
                const bool top = k == 1 && i == 0;
                const std::int32_t branch = top ? donorBranch : source.branchIndex;
                to->parent = parent.node;
                to->depth = static_cast<std::int32_t>(depth);
                to->branchIndex = branch;
                to->isRoot = !top && source.isRoot;
                // The slot holds no node yet (newBlocks made it empty): no release to check.
                std::construct_at(parent.slots + branch, to);
            }
            lastAt[depth] = {to, nextSlot};
            ++built;
            own = own || source.endNodeAccuracies.onHeap();
            to->children.view(nextSlot, childCount);
            nextSlot += childCount;
            listed[built - 1] = to;
            ends += source.isEndNode ? 1 : 0;
        }
        ++k;
    }
    block.get_deleter().built = built;
    keepListedBlocks(std::move(block), std::move(slots), own, n, ends);
}

void ARBO_DecisionTree::repack() {
    if (!root || sitsInItsBlock()) return;
    const std::uint64_t stamp = scoringStamp_;
    // From its own list: each node is read before its entry is written over.
    copyPlain(*this, true);
    scoringStamp_ = listedWhole_ ? stamp : 0;
}

bool ARBO_DecisionTree::sitsInItsBlock() const {
    return listedWhole_ && listInBlock_ && block_ && nodeList.size() == static_cast<std::size_t>(size) &&
           block_.get_deleter().built >= nodeList.size() && (!slots_ || slots_.get_deleter().built + 1 >= nodeList.size());
}

// Nodes of the new tree by index: [0, position) from the base, [position, position + donorCount)
// from the donor's [donorPosition, ...), then the base's after its removed subtree. Each run is
// copied as bytes; one pass over the copy then lists each node and moves its links (its parent,
// its list's place), and the run's child slots are copied with their links moved, each link by
// the distance between its run's old and new place. Pre-order fixes where a link can lead: a base
// node before the target links to nodes before it, to the target (whose place the donor's top
// takes) or to nodes after the removed subtree; a node after it to nodes before the target or
// after the subtree; a donor node within the donor's subtree. The checks are gathered over the
// run and looked at once: a children list of its own, one not in its tree's slots in order, or
// tallies on the heap send the copy down the plain path.
bool ARBO_DecisionTree::relocateRuns(const ARBO_DecisionTree& base, std::int32_t position, std::int32_t removed,
                                     const ARBO_DecisionTree* donorTree, std::int32_t donorPosition,
                                     std::int32_t donorCount, std::int32_t depthShift, std::int32_t donorBranch) {
    if (!base.sitsInItsBlock() || (donorTree != nullptr && !donorTree->sitsInItsBlock())) return false;
    const std::size_t before = static_cast<std::size_t>(position);
    const std::size_t donated = donorTree != nullptr ? static_cast<std::size_t>(donorCount) : 0;
    const std::size_t after = static_cast<std::size_t>(base.size - position - removed);
    const std::size_t n = before + donated + after;
    if (n == 0) return false;
    // Plain variables, not a structured binding: the lambda below captures them, which clang 14 refuses.
    auto blocks = newBlocks(n, false);
    ARBO_Block<ARBO_TreeNode>& block = blocks.first;
    ARBO_Block<ARBO_NodePtr>& slots = blocks.second;
    ARBO_TreeNode* const nodes = block.get();
    ARBO_NodePtr* const slotStart = slots.get();
    const std::size_t slotCount = n - 1;
    const auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const auto distance = [&](const void* from, const void* to) { return address(to) - address(from); };

    const ARBO_TreeNode* const b = base.block_.get();
    const ARBO_TreeNode* const target = b + position;  // one past the base for a copy
    const ARBO_TreeNode* const rest = target + removed;
    ARBO_TreeNode* const top = nodes + before;  // the donor's top in the new tree
    // Unsigned, so that a link moves by one addition whichever way its run went.
    const std::uintptr_t shiftBefore = distance(b, nodes);
    const std::uintptr_t shiftRest = distance(rest, nodes + before + donated);
    const std::uintptr_t targetAt = address(target);

    // Listed as they are stored (the list is rebuilt by the plain path if this one fails).
    nodeList.resize(n);
    ARBO_TreeNode** const listed = nodeList.data();
    ARBO_NodePtr* nextSlot = slotStart;
    std::size_t usedSlots = 0;
    std::int32_t ends = 0;
    bool fits = true;
    // One run: `count` of the source block's nodes from `from` to new index `at`. `parentLink`
    // and `slotLink` move a parent link and a child link of the run to their new addresses.
    const auto copyRun = [&](const ARBO_TreeNode* from, std::size_t count, std::size_t at, std::int32_t depthBy,
                             auto parentLink, auto slotLink) {
        if (count == 0) return;
        // The run's child lists follow each other in the source's slots from the first list on.
        const ARBO_NodePtr* sourceSlot = nullptr;
        for (std::size_t i = 0; i < count && sourceSlot == nullptr; ++i)
            if (from[i].children.size_ != 0) sourceSlot = from[i].children.data_;
        const ARBO_NodePtr* const firstSource = sourceSlot;
        ARBO_NodePtr* const firstSlot = nextSlot;
        std::size_t runSlots = 0;
        bool ok = true;
        ARBO_TreeNode* const to = nodes + at;
        std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(ARBO_TreeNode));
        for (std::size_t i = 0; i < count; ++i) {
            ARBO_TreeNode& node = to[i];
            listed[at + i] = &node;
            ARBO_ChildList& children = node.children;
            const std::uint32_t childCount = children.size_;
            ok &= children.owned_ == 0;
            ok &= !node.endNodeAccuracies.onHeap();
            ok &= childCount == 0 || children.data_ == sourceSlot + runSlots;
            children.data_ = childCount != 0 ? firstSlot + runSlots : nullptr;
            runSlots += childCount;
            node.parent = reinterpret_cast<ARBO_TreeNode*>(parentLink(address(node.parent)));
            node.depth += depthBy;
            ends += node.isEndNode ? 1 : 0;
        }
        ok &= runSlots <= slotCount - usedSlots;
        fits = fits && ok;
        if (!fits) return;
        for (std::size_t k = 0; k < runSlots; ++k)
            std::construct_at(firstSlot + k, reinterpret_cast<ARBO_TreeNode*>(slotLink(address(firstSource[k].get()))));
        nextSlot += runSlots;
        usedSlots += runSlots;
        block.get_deleter().built = at + count;
    };
    // A link that moves with its run, and one from before the target, which may lead to the
    // target (to the donor's top now) or past the removed subtree.
    const auto by = [](std::uintptr_t shift) { return [shift](std::uintptr_t l) { return l + shift; }; };
    const auto fromBefore = [&](std::uintptr_t l) {
        return l == targetAt ? address(top) : l + (l < targetAt ? shiftBefore : shiftRest);
    };
    // Before the target: a parent is before its child; a child may be the target or past the
    // removed subtree. The root's parent (none) is set below.
    if (donorTree != nullptr) copyRun(b, before, 0, 0, by(shiftBefore), fromBefore);
    else copyRun(b, before, 0, 0, by(shiftBefore), by(shiftBefore));  // a copy: the whole tree is one run
    if (donorTree != nullptr) {
        const ARBO_TreeNode* const d = donorTree->block_.get() + donorPosition;
        const std::uintptr_t shiftDonor = distance(d, top);
        if (fits) copyRun(d, donated, before, depthShift, by(shiftDonor), by(shiftDonor));
        if (fits && donated != 0) {
            // The donor's top takes the target's place, and is no longer a root.
            top->parent = target->parent != nullptr
                              ? reinterpret_cast<ARBO_TreeNode*>(address(target->parent) + shiftBefore)
                              : nullptr;
            top->branchIndex = donorBranch;
            top->isRoot = false;
        }
        // Past the removed subtree: a parent may be before the target, a child follows its node.
        if (fits)
            copyRun(rest, after, before + donated, 0,
                    [&](std::uintptr_t l) { return l + (l < targetAt ? shiftBefore : shiftRest); }, by(shiftRest));
    }
    if (!fits || usedSlots != slotCount) {
        // Byte copies stay in the blocks: free them without destroying.
        block.get_deleter().built = 0;
        block.get_deleter().destroy = false;
        if (slots) slots.get_deleter().destroy = false;
        nodeList.clear();
        return false;
    }
    if (slots) slots.get_deleter().built = slotCount;
    ARBO_TreeNode& root = nodes[0];
    root.parent = nullptr;
    root.depth = 0;
    root.branchIndex = -1;
    root.isRoot = true;
    keepListedBlocks(std::move(block), std::move(slots), false, n, ends);
    return true;
}

// The plan in pre-order: each node's parent is the innermost node still owed children, and its
// branch the next of those. A node from a source is copied as bytes and then linked; a new one
// is made as the edits make it. The edits' nodes (and the donor's top, as the crossover copy
// marks it) are marked for rescoring once all are linked: a mark reaches the same ancestors
// however the edits were ordered, since edits only ever take ancestors away.
bool ARBO_DecisionTree::buildPlanned(const ARBO_DecisionTree& base, std::int32_t position,
                                     const ARBO_DecisionTree* donorTree, std::int32_t donorPosition,
                                     std::span<const ARBO_PlannedNode> planned, std::int32_t newTallies) {
    const std::size_t n = planned.size();
    if (n == 0 || !base.sitsInItsBlock() || (donorTree != nullptr && !donorTree->sitsInItsBlock())) return false;
    // The crossed tree: [0, before) the base's nodes, then `donated` of the donor's, then the
    // base's after the `removed` ones of its replaced subtree.
    const ARBO_TreeNode* const b = base.block_.get();
    const ARBO_TreeNode* d = nullptr;
    std::int32_t before = base.size, donated = 0, removed = 0, top = -1;
    if (donorTree != nullptr) {
        if (position < 0 || position >= base.size || donorPosition < 0 || donorPosition >= donorTree->size)
            return false;
        before = top = position;
        removed = base.subtreeLength(position);
        donated = donorTree->subtreeLength(donorPosition);
        d = donorTree->block_.get() + donorPosition;
    }
    const std::int32_t crossed = base.size - removed + donated;
    // A crossed node's source, and the end of the part of the crossed tree it lies in.
    const auto sourceOf = [&](std::int32_t o) -> std::pair<const ARBO_TreeNode*, std::int32_t> {
        if (o < before) return {b + o, before};
        if (o < before + donated) return {d + (o - before), before + donated};
        return {b + (o - donated + removed), crossed};
    };

    auto blocks = newBlocks(n, false);
    ARBO_Block<ARBO_TreeNode>& block = blocks.first;
    ARBO_Block<ARBO_NodePtr>& slots = blocks.second;
    ARBO_TreeNode* const nodes = block.get();
    ARBO_NodePtr* const slotStart = slots.get();
    const std::size_t slotCount = n - 1;
    // The nodes still owed children, innermost last: each with its child slots and the next
    // branch to fill. At most one per node.
    struct Open {
        ARBO_TreeNode* node;
        ARBO_NodePtr* slots;
        std::uint32_t next, count;
        std::int32_t childDepth;
    };
    thread_local std::vector<Open> openStore;
    thread_local std::vector<ARBO_TreeNode*> markedStore;
    if (openStore.size() < n) openStore.resize(n);
    Open* const open = openStore.data();
    std::size_t opened = 0;
    std::vector<ARBO_TreeNode*>& marked = markedStore;
    marked.clear();
    // First the bytes: source nodes that follow each other in the crossed tree and in memory are
    // copied as one stretch (most of the plan: edits touch a few nodes); the links are set below.
    for (std::size_t i = 0; i < n;) {
        const std::int32_t o = planned[i].origin;
        if (o < 0 || o >= crossed) {
            ++i;
            continue;
        }
        const auto [from, stretchEnd] = sourceOf(o);
        std::size_t j = i + 1;
        std::int32_t next = o + 1;
        while (j < n && next < stretchEnd && planned[j].origin == next) {
            ++j;
            ++next;
        }
        std::memcpy(static_cast<void*>(nodes + i), static_cast<const void*>(from), (j - i) * sizeof(ARBO_TreeNode));
        i = j;
    }
    std::size_t usedSlots = 0;
    std::int32_t ends = 0;
    bool own = false;
    std::size_t& built = block.get_deleter().built;
    // The list is written as the nodes are made; a plan that does not fit leaves it empty again.
    nodeList.resize(n);
    ARBO_TreeNode** const listed = nodeList.data();
    const auto fail = [this] {
        nodeList.clear();
        return false;
    };
    // Node i below the innermost open node as its next branch (the root first, below none).
    for (std::size_t i = 0; i < n; ++i) {
        const ARBO_PlannedNode& plan = planned[i];
        ARBO_TreeNode* const to = nodes + i;
        ARBO_TreeNode* parent = nullptr;
        std::int32_t branch = -1, depth = 0;
        listed[i] = to;
        if (i != 0) {
            if (opened == 0) return fail();
            Open& up = open[opened - 1];
            parent = up.node;
            branch = static_cast<std::int32_t>(up.next);
            depth = up.childDepth;
            // The slot holds no node yet: nothing to release.
            std::construct_at(up.slots + up.next, to);
            if (++up.next == up.count) --opened;
        }
        if (plan.children < 0 || (plan.end && plan.children != 0) || plan.origin >= crossed) return fail();
        const std::int32_t o = plan.origin;
        if (o >= 0) [[likely]] {
            // A root below the top is a tree that only the long way knows how to edit.
            if (parent != nullptr && to->isRoot && o != top) return fail();
            to->inBlock_ = true;
            to->children.owned_ = 0;
            if (to->endNodeAccuracies.onHeap()) [[unlikely]] {
                to->endNodeAccuracies.ownAfterBytes(sourceOf(o).first->endNodeAccuracies);
                own = true;
            }
            if ((plan.marks & ARBO_PlannedNode::kValueSet) != 0) to->value = plan.value;
            to->isEndNode = plan.end;
            to->parent = parent;
            to->depth = depth;
            to->branchIndex = branch;
            to->isRoot = parent == nullptr;
            if ((plan.marks & ARBO_PlannedNode::kRescored) != 0 || o == top) [[unlikely]]
                marked.push_back(to);
        } else {
            std::construct_at(to, parent, depth, newTallies, plan.value, branch, plan.end);
            to->inBlock_ = true;
            to->isRoot = parent == nullptr;
            own = own || to->endNodeAccuracies.onHeap();
            if ((plan.marks & ARBO_PlannedNode::kRescored) != 0) marked.push_back(to);
        }
        ++built;
        ends += plan.end ? 1 : 0;
        const auto childCount = static_cast<std::uint32_t>(plan.children);
        if (childCount > slotCount - usedSlots) return fail();
        to->children.view(slotStart + usedSlots, childCount);
        if (childCount != 0) open[opened++] = {to, slotStart + usedSlots, 0, childCount, depth + 1};
        usedSlots += childCount;
    }
    if (opened != 0 || usedSlots != slotCount) return fail();
    if (slots) slots.get_deleter().built = slotCount;
    keepListedBlocks(std::move(block), std::move(slots), own, n, ends);
    for (ARBO_TreeNode* node : marked) markRescore(node);
    scoringStamp_ = base.scoringStamp_;
    return true;
}

void ARBO_DecisionTree::gatherWalk(std::vector<Source>& order, const ARBO_TreeNode* top, const ARBO_TreeNode* target,
                                   const ARBO_TreeNode* donor) {
    thread_local std::vector<Source> stack;
    stack.clear();
    if (top != nullptr) stack.push_back({top, -1, -1, true});
    while (!stack.empty()) {
        Source s = stack.back();
        stack.pop_back();
        if (s.node == target) {
            s.node = donor;
            target = nullptr;  // once: the donor may contain the target (a subtree of this tree)
        }
        const auto index = static_cast<std::int32_t>(order.size());
        order.push_back(s);
        const ARBO_ChildList& children = s.node->children;
        const bool listed = s.listed && !s.node->isEndNode;
        for (std::size_t i = children.size(); i-- > 0;)
            stack.push_back({children[i].get(), index, static_cast<std::int32_t>(i), listed});
    }
}

void ARBO_DecisionTree::storeGathered(const std::vector<Source>& order, const ARBO_TreeNode* donor, std::int32_t rootBranch) {
    const std::size_t n = order.size();
    auto [block, slots] = newBlocks(n);
    ARBO_TreeNode* const nodes = block.get();
    std::size_t& built = block.get_deleter().built;
    nodeList.clear();
    nodeList.reserve(n);
    std::int32_t tests = 0, ends = 0;
    bool own = false;
    ARBO_NodePtr* nextSlot = slots.get();
    for (std::size_t i = 0; i < n; ++i) {
        const Source& s = order[i];
        const ARBO_TreeNode& from = *s.node;
        ARBO_TreeNode& to = nodes[i];
        if (s.parent < 0) {
            std::construct_at(&to, ARBO_TreeNode::InBlock{}, from, nullptr, 0, rootBranch, true);
        } else {
            ARBO_TreeNode& parent = nodes[static_cast<std::size_t>(s.parent)];
            // A donor below the root is no longer a root.
            std::construct_at(&to, ARBO_TreeNode::InBlock{}, from, &parent, parent.depth + 1, s.branch,
                              s.node != donor && from.isRoot);
            parent.children.data_[s.branch] = ARBO_NodePtr(&to);
        }
        ++built;
        own = own || to.endNodeAccuracies.onHeap();
        const auto childCount = static_cast<std::uint32_t>(from.children.size());
        to.children.view(nextSlot, childCount);
        nextSlot += childCount;
        if (s.listed) {
            nodeList.push_back(&to);
            if (to.isEndNode) ++ends;
            else ++tests;
        }
    }
    keepBlocks(std::move(block), std::move(slots), own);
    testNodeCount = tests;
    endNodeCount = ends;
    size = tests + ends;
    listedWhole_ = nodeList.size() == n;
    listInBlock_ = listedWhole_;
    forgetScoring();
}

std::pair<std::int32_t, std::int32_t> ARBO_DecisionTree::countNodes_andUpdateTree(ARBO_TreeNode* node,
                                                                                  std::int32_t d) {
    if (node == nullptr) {
        nodeList.clear();
        listInBlock_ = false;
        if (!root) return {0, 0};
        node = root.get();
        node->isRoot = true;
    }
    nodeList.push_back(node);
    node->depth = d;
    if (node->isEndNode) {
        if (!node->children.empty()) listedWhole_ = false;
        return {0, 1};
    }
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
    auto& order = gathered();
    order.clear();
    gatherWalk(order, root.get(), target, node);
    storeGathered(order, node, position == 0 ? target->branchIndex : (root ? root->branchIndex : -1));
    return true;
}

bool ARBO_DecisionTree::changeNodeValue(std::int32_t newValue, std::int32_t position) {
    ARBO_TreeNode* target = getPointerOfPosition(position);
    if (target == nullptr) return false;
    target->value = newValue;
    forgetScoring();
    return true;
}

namespace {
void appendNumber(std::string& out, std::int32_t n) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

void appendNode(std::string& out, const ARBO_TreeNode* node);

// " {" + each child's text and "," + the last character dropped + "}", written into `out`.
void appendChildren(std::string& out, const ARBO_TreeNode* node) {
    out += " {";
    for (const auto& child : node->children) {
        appendNode(out, child.get());
        out += ',';
    }
    out.pop_back();
    out += '}';
}

void appendNode(std::string& out, const ARBO_TreeNode* node) {
    if (node->isEndNode) {
        out += "end(d";
        appendNumber(out, node->depth);
        out += ':';
        if (node->value == -1) out += 'X';
        else appendNumber(out, node->value);
        out += ')';
        return;
    }
    out += "node(d";
    appendNumber(out, node->depth);
    out += ':';
    appendNumber(out, node->value);
    out += ')';
    appendChildren(out, node);
}
}  // namespace

std::string ARBO_DecisionTree::to_stringRecursive(const ARBO_TreeNode* node) {
    std::string text;
    appendNode(text, node);
    return text;
}

std::string ARBO_DecisionTree::to_string() const {
    if (!root) return "";
    std::string text;
    text.reserve(static_cast<std::size_t>(size) * 12);
    text += "root(d";
    appendNumber(text, root->depth);
    text += ':';
    appendNumber(text, root->value);
    text += ')';
    appendChildren(text, root.get());
    return text;
}
