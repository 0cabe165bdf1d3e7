// The engine's message sink: where messages go, and whole lines from many threads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tree/ARBO_DecisionTree.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "engine/util/ARBO_Types.hpp"

namespace {

const std::string kWarning = "WARNING: getDecideNode(vector<unsigned> entry, TreeNode* node), empty entry\n";

// Catches a message that still goes to std::cout, or a sink that is not put back.
TEST(MessageSink, ScopedSinkTakesTheTreesLinesAndGivesTheOldSinkBack) {
    ARBO_DecisionTree stump(0, 2, 2);
    std::ostringstream outer, inner;
    {
        const arbo::messages::ScopedSink a(outer);
        {
            const arbo::messages::ScopedSink b(inner);
            testing::internal::CaptureStdout();
            EXPECT_EQ(stump.decide(Instance{}), -1);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        }
        EXPECT_EQ(stump.decide(Instance{}), -1);
    }
    EXPECT_EQ(inner.str(), kWarning);
    EXPECT_EQ(outer.str(), kWarning);
    testing::internal::CaptureStdout();
    EXPECT_EQ(stump.decide(Instance{}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kWarning);  // the default again
}

// Catches a message written piece by piece: the ERROR message is two lines built from several
// parts, which unlocked writes from scoring threads would cut into one another.
TEST(MessageSink, LinesFromManyThreadsStayWhole) {
    ARBO_DecisionTree stump(0, 2, 2);
    std::ostringstream sink;
    const arbo::messages::ScopedSink scoped(sink);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&stump] {
            for (int i = 0; i < kEach; ++i) {
                stump.decide(Instance{});
                stump.decide(Instance{7, 1});
            }
        });
    for (auto& t : threads) t.join();
    std::istringstream lines(sink.str());
    int warnings = 0, errors = 0, details = 0;
    std::string line, previous;
    for (; std::getline(lines, line); previous = line) {
        if (line + "\n" == kWarning) ++warnings;
        else if (line.rfind("ERROR: getDecideNode(", 0) == 0) ++errors;
        else if (line.rfind("       nodeID:0x", 0) == 0 && line.ends_with(" rel. entry value=7")) {
            ++details;
            EXPECT_EQ(previous.rfind("ERROR: ", 0), 0u) << "detail line away from its error line";
        } else ADD_FAILURE() << "broken line: " << line;
    }
    EXPECT_EQ(warnings, kThreads * kEach);
    EXPECT_EQ(errors, kThreads * kEach);
    EXPECT_EQ(details, kThreads * kEach);
}

}  // namespace
