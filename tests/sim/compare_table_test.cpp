// Continuous compare stepping: the value 258 shows for a sequence of observed positions.
#include "model/compare_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace qztsim {
namespace {

struct SteppingCase {
    const char* name;
    std::vector<int32_t> table;
    // Only the value after the last observation is checked, so a case with two positions tests the
    // state that the first one left behind.
    std::vector<int64_t> positions;  // observed in this order
    int32_t expected_value;
};

std::ostream& operator<<(std::ostream& out, const SteppingCase& c) {
    return out << c.name;
}

// An entry counts as passed once the position equals it: with 50, 100, 150 the position 49 still
// shows 50, while 50 already shows 100. The last entry has no successor and stays, even at
// 1000000. In the falling case 120 brings the value to 150, and -500 must not take it back.
const SteppingCase kSteppingCases[] = {
    {"BeforeTheMove", {50, 100, 150}, {0}, 50},
    {"JustBelowAnEntry", {50, 100, 150}, {49}, 50},
    {"ExactlyOnTheFirstEntry", {50, 100, 150}, {50}, 100},
    {"BetweenEntries", {50, 100, 150}, {75}, 100},
    {"ExactlyOnAMiddleEntry", {50, 100, 150}, {100}, 150},
    {"OnTheLastEntry", {50, 100, 150}, {150}, 150},
    {"PastTheLastEntry", {50, 100, 150}, {1000000}, 150},
    {"SkipsEveryPassedEntryInOneObservation", {50, 100, 150, 200}, {0, 160}, 200},
    {"NeverStepsBackWhenThePositionFalls", {50, 100, 150}, {120, -500}, 150},
    {"TableOfOneBeforeIt", {50}, {0}, 50},
    {"TableOfOnePastIt", {50}, {51}, 50},
    {"NegativeEntries", {-300, -200, -100}, {-250}, -200},
};

class CompareStepping : public ::testing::TestWithParam<SteppingCase> {};

TEST_P(CompareStepping, ShowsTheFirstEntryAboveTheHighestPositionOrTheLast) {
    const SteppingCase& c = GetParam();
    CompareTable compare;
    compare.load(c.table.data(), static_cast<uint32_t>(c.table.size()));
    for (int64_t position : c.positions) {
        compare.observe(position);
    }
    EXPECT_EQ(compare.value(), c.expected_value);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareStepping, ::testing::ValuesIn(kSteppingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The galloping search against a plain scan over the whole table, for tables of every size from 1
// and observations that jump by small and large strides.
TEST(CompareStepping, AgreesWithALinearScanOverRandomTables) {
    // The fixed seed gives the same engine output on each run, so a failing round can be repeated.
    std::mt19937 random(258);
    for (int round = 0; round < 300; ++round) {
        const int size = std::uniform_int_distribution<int>(1, 300)(random);
        std::vector<int32_t> table;
        int32_t entry = std::uniform_int_distribution<int32_t>(-1000, 1000)(random);
        for (int i = 0; i < size; ++i) {
            // A step of at least 1 keeps the entries strictly rising, with no equal neighbours.
            entry += std::uniform_int_distribution<int32_t>(1, 20)(random);
            table.push_back(entry);
        }
        CompareTable compare;
        compare.load(table.data(), static_cast<uint32_t>(table.size()));
        int64_t highest = INT64_MIN;
        // Starting 50 below the first entry and running to 50 past the last covers both ends of
        // the table.
        int64_t position = table.front() - 50;
        while (position < table.back() + 50) {
            const bool small_step = std::uniform_int_distribution<int>(0, 1)(random) == 0;
            // A stride may be 0, which repeats an observation, or up to 700, which can pass many
            // entries at once. The position never falls here.
            position += small_step ? 1 : std::uniform_int_distribution<int>(0, 700)(random);
            compare.observe(position);
            highest = std::max(highest, position);
            std::size_t expected = 0;
            // The bound keeps the index on the last entry: for 50, 100 and a highest position of
            // 100 it stops at index 1, so 100 is expected.
            while (expected + 1 < table.size() && table[expected] <= highest) {
                ++expected;
            }
            ASSERT_EQ(compare.value(), table[expected])
                << "round " << round << ", size " << size << ", position " << position;
        }
    }
}

TEST(CompareTableValue, WritingAValueDropsTheTable) {
    const std::vector<int32_t> table = {50, 100};
    CompareTable compare;
    compare.load(table.data(), 2);
    compare.set_value(7);
    // With the table still in force, 75 would have changed the value to 100.
    compare.observe(75);
    EXPECT_EQ(compare.value(), 7);
}

// The result is the length of the rising run from the front. In 3, 2, 4 it is 1, although 4 is
// above 2 again.
TEST(CompareEntriesRising, EndsAtTheFirstEqualOrFallingNeighbour) {
    const int32_t rising[] = {1, 2, 3};
    const int32_t equal[] = {1, 2, 2};
    const int32_t falling[] = {3, 2, 4};
    EXPECT_EQ(compare_entries_rising(rising, 3), 3u);
    EXPECT_EQ(compare_entries_rising(rising, 1), 1u);
    EXPECT_EQ(compare_entries_rising(equal, 3), 2u);
    EXPECT_EQ(compare_entries_rising(falling, 3), 1u);
}

}  // namespace
}  // namespace qztsim
