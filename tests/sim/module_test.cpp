// The module's behaviour through its operations, in explicit module time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_harness.h"

namespace qztsim {
namespace {

constexpr uint32_t kPosition = QZT6150_REG_LOGICAL_POSITION;
constexpr uint32_t kCompare = QZT6150_REG_COMPARE_VALUE;
// The demo's move of 100000 lasts 2 * 7000 / 480000 + (100000 - 131.25) / 8000 s.
constexpr double kDemoMoveEnd_s = 12.5128;

// The state as {position, target, moving, at_limit}, to compare and print whole.
std::vector<int64_t> fields(const QZTM6150SimAxisState& state) {
    return {state.position, state.target, state.moving, state.at_limit};
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { harness.open_with_parameters(); }
    Module& module() { return harness.module; }
    ModuleHarness harness;
};

TEST_F(ModuleTest, PowerOnRegistersLetTheDemosBitChangesShow) {
    EXPECT_EQ(harness.read(kPosition), 0u);
    EXPECT_EQ(harness.read(kCompare), 0u);
    EXPECT_EQ(harness.read(QZT6150_REG_532), 0x0021u);
    EXPECT_EQ(harness.read(QZT6150_REG_534), 0x0003u);
}

TEST_F(ModuleTest, AMoveRunsOnItsOwnAndEndsExactlyOnTheTarget) {
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    const uint32_t midway = harness.read(kPosition);
    EXPECT_GT(midway, 0u);
    EXPECT_LT(midway, 100000u);
    EXPECT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0),
              QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING);
    EXPECT_EQ(harness.move_x(5), QZTM6150SIM_AXIS_MOVING);

    harness.now_s = kDemoMoveEnd_s;
    EXPECT_EQ(harness.read(kPosition), 100000u);
    EXPECT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 7), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kPosition), 7u);
}

// Every build, and every file that evaluates a move, rounds the doubles the same way. At the very
// end of this long move the x87 unit's wider arithmetic, as a 32-bit build used it, read a pulse
// short of the target and refused the write as one made during the move.
// Guards: a target reported as the distance rather than the position sent to, a move reported
// ended while it runs, a position other than the one 257 shows at the same time.
TEST_F(ModuleTest, TheAxisStateFollowsEachMoveToItsTarget) {
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{0, 0, 0, 0}));
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{0, 100000, 1, 0}));
    harness.now_s = 1;
    const QZTM6150SimAxisState midway = harness.state_x();
    EXPECT_EQ(static_cast<uint32_t>(midway.position), harness.read(kPosition));
    EXPECT_GT(midway.position, 0);
    EXPECT_EQ(fields(midway), (std::vector<int64_t>{midway.position, 100000, 1, 0}));

    harness.now_s = kDemoMoveEnd_s;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{100000, 100000, 0, 0}));
    ASSERT_EQ(harness.move_x(-20), QZTM6150SIM_SUCCESS);
    harness.now_s += 1;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{99980, 99980, 0, 0}));
    // A write of 257 and a reset leave no move: the target is the position.
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 7), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{7, 7, 0, 0}));
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().reset(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{0, 0, 0, 0}));
}

// The target wraps as the counter does, before the move has carried the position round and after.
TEST_F(ModuleTest, TheAxisStateTargetWrapsLikeTheCounter) {
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0x7FFFFFF0),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(0x20), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{0x7FFFFFF0, -2147483632, 1, 0}));
    harness.now_s = 1;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{-2147483632, -2147483632, 0, 0}));
}

TEST_F(ModuleTest, ALongMoveEndsOnItsTargetTheSameInEveryBuild) {
    ASSERT_EQ(module().set_axis_parameters(harness.now_s, 0, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE,
                                           {15929, 141860, 141860, 1095350, 0}),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 1991.5500125015544;
    ASSERT_EQ(harness.move_x(-599319603), QZTM6150SIM_SUCCESS);
    harness.now_s += 4224.8278663987094;
    EXPECT_EQ(static_cast<int32_t>(harness.read(kPosition)), -599319603);
    EXPECT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0), QZTM6150SIM_SUCCESS);
}

// Only the live registers 257 and 258 are refused during a move; 532 and 534 are plain words.
TEST_F(ModuleTest, TheStoredRegistersAreWrittenWhileTheAxisMoves) {
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(module().write_register(harness.now_s, 0, 1, QZT6150_REG_532, 0x20),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(module().write_register(harness.now_s, 0, 1, QZT6150_REG_534, 0x83),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(QZT6150_REG_532), 0x20u);
    EXPECT_EQ(harness.read(QZT6150_REG_534), 0x83u);
}

TEST_F(ModuleTest, MovesOfSeveralAxesRunEachToItsOwnTarget) {
    ASSERT_EQ(module().start_move(harness.now_s, 0, QZT6150_AXIS_ALL, 0, {100, -200, 0, 300}),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kPosition, QZT6150_AXIS_X), 100u);
    EXPECT_EQ(static_cast<int32_t>(harness.read(kPosition, QZT6150_AXIS_Y)), -200);
    EXPECT_EQ(harness.read(kPosition, QZT6150_AXIS_Z), 0u);
    EXPECT_EQ(harness.read(kPosition, QZT6150_AXIS_U), 300u);
}

// Guards: only the first selected axis looked at, where Y moves and X stands.
// Each axis in turn moves alone while the calls select all four: a call refused changes no axis.
TEST_F(ModuleTest, AMoveOrAWriteIsRefusedWhileAnyAxisItSelectsMoves) {
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        SCOPED_TRACE(axis);
        MoveDistances distances{};
        distances[axis] = 100000;
        harness.now_s = 20.0 * static_cast<double>(axis);
        ASSERT_EQ(module().start_move(harness.now_s, 0, 1U << axis, 0, distances),
                  QZTM6150SIM_SUCCESS);
        harness.now_s += 1;
        EXPECT_EQ(module().start_move(harness.now_s, 0, QZT6150_AXIS_ALL, 0, {10, 10, 10, 10}),
                  QZTM6150SIM_AXIS_MOVING);
        EXPECT_EQ(module().write_register(harness.now_s, 0, QZT6150_AXIS_ALL, kPosition, 0),
                  QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING);
    }
    harness.now_s = 80;
    for (const uint32_t axes : {QZT6150_AXIS_X, QZT6150_AXIS_Y, QZT6150_AXIS_Z, QZT6150_AXIS_U}) {
        EXPECT_EQ(harness.read(kPosition, axes), 100000u);
    }
}

// Guards: every axis moved with the parameters of X, or of the lowest axis selected.
TEST_F(ModuleTest, EachAxisMovesWithItsOwnParameters) {
    ASSERT_EQ(module().set_axis_parameters(harness.now_s, 0, QZT6150_AXIS_Y, QZT6150_ACC_T_CURVE,
                                           {8000, 8000, 8000, 480000, 0}),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().start_move(harness.now_s, 0, QZT6150_AXIS_X | QZT6150_AXIS_Y, 0,
                                  {8000, 8000, 0, 0}),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 0.5;
    EXPECT_EQ(harness.read(kPosition, QZT6150_AXIS_Y), 4000u);  // at 8000 pulses/s from the start
    EXPECT_LT(harness.read(kPosition, QZT6150_AXIS_X), 4000u);  // still gathering speed at first
}

// A start speed equal to the drive speed is a move at one speed throughout.
TEST_F(ModuleTest, AMoveMayStartAtItsDriveSpeed) {
    ASSERT_EQ(module().set_axis_parameters(harness.now_s, 0, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE,
                                           {8000, 8000, 8000, 480000, 0}),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(8000), QZTM6150SIM_SUCCESS);
    harness.now_s = 0.5;
    EXPECT_EQ(harness.read(kPosition), 4000u);
    harness.now_s = 1;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{8000, 8000, 0, 0}));
}

// 1 is positive: the smallest speeds and acceleration are taken, and move the axis.
TEST_F(ModuleTest, TheSmallestParametersAreTaken) {
    ASSERT_EQ(module().set_axis_parameters(harness.now_s, 0, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE,
                                           {1, 1, 1, 1, 0}),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(1), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{1, 1, 0, 0}));
}

TEST_F(ModuleTest, ACallChangesEveryAxisItSelectsAndNoOther) {
    ASSERT_EQ(module().write_register(harness.now_s, 0, QZT6150_AXIS_Y, kPosition, 500),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(
        module().write_register(harness.now_s, 0, QZT6150_AXIS_Z, QZT6150_REG_532, 0x80000007),
        QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kPosition, QZT6150_AXIS_X), 0u);
    EXPECT_EQ(harness.read(kPosition, QZT6150_AXIS_Y), 500u);
    EXPECT_EQ(harness.read(QZT6150_REG_532, QZT6150_AXIS_Y), 0x0021u);
    EXPECT_EQ(harness.read(QZT6150_REG_532, QZT6150_AXIS_Z), 0x80000007u);  // all 32 bits
    ASSERT_EQ(module().write_register(harness.now_s, 0, QZT6150_AXIS_Y | QZT6150_AXIS_U,
                                      QZT6150_REG_534, 0xFFFF0009),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(QZT6150_REG_534, QZT6150_AXIS_U), 0xFFFF0009u);
    EXPECT_EQ(module().enable_event(harness.now_s, 0, QZT6150_AXIS_ALL, {1, 2, 3, 4}),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(module().set_external_mode(harness.now_s, 0, QZT6150_AXIS_ALL, JOGSelfAxis, 9),
              QZTM6150SIM_SUCCESS);
}

// Guards: an operation that acts on X, or on X too, whichever axis it selects.
TEST_F(ModuleTest, EveryOperationActsOnTheAxisItSelects) {
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().start_move(harness.now_s, 0, QZT6150_AXIS_Y, 0, {0, 50000, 0, 0}),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.state_x().moving, 1u);
    QZTM6150SimAxisState y{};
    ASSERT_EQ(module().get_axis_state(harness.now_s, 0, QZT6150_AXIS_Y, &y), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(y), (std::vector<int64_t>{y.position, 50000, 1, 0}));
    QZTM6150SimAxisState z{};
    ASSERT_EQ(module().get_axis_state(harness.now_s, 0, QZT6150_AXIS_Z, &z), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(z), (std::vector<int64_t>{0, 0, 0, 0}));  // stands while X and Y move
    EXPECT_EQ(module().write_register(harness.now_s, 0, QZT6150_AXIS_Y, kPosition, 0),
              QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING);
    EXPECT_EQ(module().write_register(harness.now_s, 0, QZT6150_AXIS_Z, kPosition, 0),
              QZTM6150SIM_SUCCESS);  // stands while X and Y move
    const int32_t table[] = {50, 100};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, QZT6150_AXIS_Z, table, 2),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kCompare, QZT6150_AXIS_Z), 50u);
    EXPECT_EQ(harness.read(kCompare, QZT6150_AXIS_X), 0u);
}

TEST_F(ModuleTest, MovesAddUpFromWhereTheAxisStands) {
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, static_cast<uint32_t>(-50)),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(100), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    ASSERT_EQ(harness.move_x(-20), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 30u);
}

TEST_F(ModuleTest, ThePositionRegisterWrapsLikeA32BitCounter) {
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0x7FFFFFF0),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(0x20), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kPosition), 0x80000010u);
}

// Register 258 follows the counter that 257 shows, also once a move has carried it round: X's wrap
// is first seen by a read, Y's by the load itself.
TEST_F(ModuleTest, ATableLoadedAfterTheCounterWrappedStartsFromWhatTheCounterShows) {
    constexpr uint32_t kXY = QZT6150_AXIS_X | QZT6150_AXIS_Y;
    ASSERT_EQ(module().write_register(harness.now_s, 0, kXY, kPosition, 0x7FFFFFF0),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().start_move(harness.now_s, 0, kXY, 0, {0x20, 0x20, 0, 0}),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    ASSERT_EQ(static_cast<int32_t>(harness.read(kPosition)), -2147483632);
    const int32_t table[] = {INT32_MIN, -2147483600, 0};
    for (const uint32_t axis : {QZT6150_AXIS_X, QZT6150_AXIS_Y}) {
        ASSERT_EQ(module().build_compare_table(harness.now_s, 0, axis, table, 3),
                  QZTM6150SIM_SUCCESS);
        EXPECT_EQ(static_cast<int32_t>(harness.read(kCompare, axis)), -2147483600) << axis;
    }
    ASSERT_EQ(harness.move_x(20), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(static_cast<int32_t>(harness.read(kPosition)), -2147483612);
    EXPECT_EQ(static_cast<int32_t>(harness.read(kCompare)), -2147483600);
}

// Either way round, a wrapping counter passes its top, which is at or above every entry: going
// down, also the entries above where it comes to stand. Its bottom, -2^31, is still in range.
TEST_F(ModuleTest, ACounterWrappingDownwardStepsTheCompareToItsLastEntry) {
    const int32_t table[] = {0, 0x7FFFFFF8, INT32_MAX};
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0x80000010),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 3), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(-0x10), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kPosition), 0x80000000u);
    EXPECT_EQ(harness.read(kCompare), 0u);
    ASSERT_EQ(harness.move_x(-0x10), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 0x7FFFFFF0u);
    EXPECT_EQ(harness.read(kCompare), static_cast<uint32_t>(INT32_MAX));
}

TEST_F(ModuleTest, ACounterWrappingUpwardStepsTheCompareToItsLastEntry) {
    const int32_t table[] = {0x7FFFFFF8, INT32_MAX};
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0x7FFFFFF0),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 2), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(0x20), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kPosition), 0x80000010u);
    EXPECT_EQ(harness.read(kCompare), static_cast<uint32_t>(INT32_MAX));
}

TEST_F(ModuleTest, ResetStopsTheAxisAndForgetsEverything) {
    const int32_t table[] = {50, 100};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 2), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().write_register(harness.now_s, 0, QZT6150_AXIS_ALL, QZT6150_REG_532, 0),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().set_external_mode(harness.now_s, 0, 1, HandWheelFrom_ZAxis, 1000),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    ASSERT_EQ(module().reset(harness.now_s, 0), QZTM6150SIM_SUCCESS);

    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 0u);
    EXPECT_EQ(harness.read(kCompare), 0u);
    EXPECT_EQ(harness.read(QZT6150_REG_532), 0x0021u);
    EXPECT_EQ(harness.read(QZT6150_REG_532, QZT6150_AXIS_U), 0x0021u);  // every axis of the board
    EXPECT_EQ(module().board_state(0).axes[0].external_mode, 0u);
    EXPECT_EQ(harness.move_x(10), QZTM6150SIM_PARAMETERS_NOT_SET);
    EXPECT_TRUE(module().board_state(0).open);
}

TEST_F(ModuleTest, CloseKeepsTheHardwareStateAndTheMoveGoesOn) {
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, QZT6150_REG_534, 0x83),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().dev_close(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    harness.now_s = kDemoMoveEnd_s;
    ASSERT_EQ(module().dev_open(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kPosition), 100000u);
    EXPECT_EQ(harness.read(QZT6150_REG_534), 0x83u);
}

TEST_F(ModuleTest, CompareValueStaysAheadOfThePositionThroughTheDemoMove) {
    std::vector<int32_t> table;
    for (int32_t i = 1; i <= 1000; ++i) {
        table.push_back(50 * i);
    }
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table.data(), 1000),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    for (harness.now_s = 0; harness.now_s < 13; harness.now_s += 0.00731) {
        const auto position = static_cast<int32_t>(harness.read(kPosition));
        const auto compare = static_cast<int32_t>(harness.read(kCompare));
        const int32_t first_above = (position / 50 + 1) * 50;
        ASSERT_EQ(compare, std::min(first_above, 50000)) << "at " << harness.now_s << " s";
    }
    EXPECT_EQ(harness.read(kPosition), 100000u);
    EXPECT_EQ(harness.read(kCompare), 50000u);
}

TEST_F(ModuleTest, CompareStepsOverEntriesPassedBetweenReads) {
    const int32_t table[] = {50, 100, 150, 200};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 4), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(160), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kCompare), 200u);
}

TEST_F(ModuleTest, CompareKeepsTheHighestPositionWhenTheAxisComesBack) {
    const int32_t table[] = {50, 100, 150};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 3), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(120), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    ASSERT_EQ(harness.move_x(-120), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 0u);
    EXPECT_EQ(harness.read(kCompare), 150u);
}

// The compare steps as the axis moves, read or not: a move nobody watched still counts.
TEST_F(ModuleTest, WritingThePositionKeepsTheCompareStepsOfAMoveNeverRead) {
    const int32_t table[] = {50, 100, 150};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 3), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(120), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 0), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kCompare), 150u);
}

// Guards: a negative word written taken as a position past the counter's top, a wrap that steps
// the compare to its last entry.
TEST_F(ModuleTest, ANegativePositionWrittenStandsBelowTheTable) {
    const int32_t table[] = {50, 100};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 2), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, static_cast<uint32_t>(-50)),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kCompare), 50u);
    ASSERT_EQ(harness.move_x(60), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kPosition), 10u);
    EXPECT_EQ(harness.read(kCompare), 50u);
}

// A table loaded, or a position written, with the axis one pulse below an entry: that entry is the
// first above the position, not yet passed.
TEST_F(ModuleTest, TheCompareStartsFromTheFirstEntryAboveWhereTheAxisStands) {
    const int32_t table[] = {50, 100, 150};
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 49), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 3), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kCompare), 50u);
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 99), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kCompare), 100u);
}

// A table loaded during a move down starts from the position at the load, not from a later read.
TEST_F(ModuleTest, ATableLoadedAsTheAxisMovesDownStartsFromWhereItWasLoaded) {
    const int32_t table[] = {50, 100, 150};
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kPosition, 200), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(-200), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 3), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kPosition), 0u);
    EXPECT_EQ(harness.read(kCompare), 150u);
}

TEST_F(ModuleTest, WritingTheCompareValueEndsTableStepping) {
    const int32_t table[] = {50, 100};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 2), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(module().write_register(harness.now_s, 0, 1, kCompare, 0x12345678),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.move_x(100), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    EXPECT_EQ(harness.read(kCompare), 0x12345678u);  // all 32 bits
}

// Guards: a count judged on its low 16 bits, 65536 taken for an empty table.
TEST_F(ModuleTest, ATableOf65536EntriesIsTaken) {
    std::vector<int32_t> table(65536);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<int32_t>(i) + 1;
    }
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table.data(), 65536),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(harness.read(kCompare), 1u);
}

TEST_F(ModuleTest, TheModuleKeepsItsOwnCopyOfTheTable) {
    int32_t table[] = {50, 100};
    ASSERT_EQ(module().build_compare_table(harness.now_s, 0, 1, table, 2), QZTM6150SIM_SUCCESS);
    table[0] = 999;
    EXPECT_EQ(harness.read(kCompare), 50u);
}

// Guards: a call that acts on board 0 whichever board it names.
TEST(Boards, ACallChangesOnlyTheBoardItNames) {
    Settings settings;
    settings.installed_boards = 0b11;
    ModuleHarness harness(settings);
    Module& m = harness.module;
    const auto position_of = [&](uint8_t board) {
        uint32_t word = 0;
        EXPECT_EQ(m.read_register(harness.now_s, board, QZT6150_AXIS_X, kPosition, &word),
                  QZTM6150SIM_SUCCESS);
        return word;
    };
    for (const uint8_t board : {0, 1}) {
        ASSERT_EQ(m.dev_open(harness.now_s, board), QZTM6150SIM_SUCCESS);
    }
    EXPECT_EQ(m.dev_open(harness.now_s, 1), QZTM6150SIM_BOARD_ALREADY_OPEN);
    // Board 0's X moves; board 1's stands and takes a position.
    ASSERT_EQ(m.set_axis_parameters(harness.now_s, 0, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE,
                                    kDemoParameters),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(m.start_move(harness.now_s, 0, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, {100, 0, 0, 0}),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(m.write_register(harness.now_s, 1, QZT6150_AXIS_X, kPosition, 101),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    ASSERT_EQ(m.reset(harness.now_s, 1), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(position_of(0), 100u);
    EXPECT_EQ(position_of(1), 0u);
    ASSERT_EQ(m.dev_close(harness.now_s, 1), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(position_of(0), 100u);
}

class LimitSwitchTest : public ::testing::Test {
protected:
    static Settings with_limit() {
        Settings settings;
        settings.limit_pulses = 5000;
        return settings;
    }
    void SetUp() override { harness.open_with_parameters(); }
    ModuleHarness harness{with_limit()};
};

TEST_F(LimitSwitchTest, AMoveStopsOnTheSwitchAndStandsThere) {
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;  // about 7950 pulses into the move without the switch
    EXPECT_EQ(harness.read(kPosition), 5000u);
    EXPECT_EQ(harness.move_x(100), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 5000u);
    EXPECT_EQ(harness.move_x(-100), QZTM6150SIM_SUCCESS);
    harness.now_s = 3;
    EXPECT_EQ(harness.read(kPosition), 4900u);
}

// Guards: a move towards the negative switch taken as standing, or as stopped there while it runs.
TEST_F(LimitSwitchTest, NegativeMovesStopOnTheNegativeSwitch) {
    ASSERT_EQ(harness.move_x(-100000), QZTM6150SIM_SUCCESS);
    harness.now_s = 0.1;
    const QZTM6150SimAxisState midway = harness.state_x();
    EXPECT_EQ(fields(midway), (std::vector<int64_t>{midway.position, -100000, 1, 0}));
    EXPECT_LT(midway.position, 0);
    harness.now_s = 1;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{-5000, -100000, 0, 1}));
    EXPECT_EQ(static_cast<int32_t>(harness.read(kPosition)), -5000);
    EXPECT_EQ(harness.module.write_register(harness.now_s, 0, 1, kPosition, 0),
              QZTM6150SIM_SUCCESS);
}

// Guards: at_limit set while the move still runs towards the switch, the target moved to the
// switch, and a move that ends on the switch taken for one stopped short.
TEST_F(LimitSwitchTest, TheAxisStateTellsAStopAtTheSwitchFromAnEndOnTarget) {
    ASSERT_EQ(harness.move_x(100000), QZTM6150SIM_SUCCESS);
    harness.now_s = 0.1;  // about 750 pulses in, on the way to the switch
    EXPECT_EQ(harness.state_x().moving, 1u);
    EXPECT_EQ(harness.state_x().at_limit, 0u);
    // Up to the pulse that reaches the switch, every 0.1 ms: it moves, or it stands stopped.
    for (harness.now_s = 0.6; harness.now_s < 0.7; harness.now_s += 1e-4) {
        const QZTM6150SimAxisState state = harness.state_x();
        ASSERT_NE(state.moving, state.at_limit) << "at " << harness.now_s << " s";
    }
    harness.now_s = 1;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{5000, 100000, 0, 1}));
    // A move from on the switch towards it does not move: stopped at once.
    ASSERT_EQ(harness.move_x(100), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{5000, 5100, 0, 1}));
    // A move of no distance is a move too: sent to where the axis stands.
    ASSERT_EQ(harness.move_x(0), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{5000, 5000, 0, 0}));
    ASSERT_EQ(harness.move_x(-100), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{4900, 4900, 0, 0}));
    ASSERT_EQ(harness.move_x(100), QZTM6150SIM_SUCCESS);
    harness.now_s = 3;
    EXPECT_EQ(fields(harness.state_x()), (std::vector<int64_t>{5000, 5000, 0, 0}));
}

// X stops short of its switch, the others on theirs: each axis's state tells its own.
TEST_F(LimitSwitchTest, EveryAxisHasItsOwnSwitches) {
    ASSERT_EQ(harness.module.start_move(harness.now_s, 0, QZT6150_AXIS_ALL, QZT6150_MOVE_RELATIVE,
                                        {100, -100000, 100000, -100000}),
              QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    const uint32_t axes[] = {QZT6150_AXIS_X, QZT6150_AXIS_Y, QZT6150_AXIS_Z, QZT6150_AXIS_U};
    std::vector<std::vector<int64_t>> states;
    for (const uint32_t axis : axes) {
        QZTM6150SimAxisState state{};
        EXPECT_EQ(harness.module.get_axis_state(harness.now_s, 0, axis, &state),
                  QZTM6150SIM_SUCCESS);
        states.push_back(fields(state));
    }
    EXPECT_EQ(states, (std::vector<std::vector<int64_t>>{{100, 100, 0, 0},
                                                         {-5000, -100000, 0, 1},
                                                         {5000, 100000, 0, 1},
                                                         {-5000, -100000, 0, 1}}));
}

TEST_F(LimitSwitchTest, AMoveShortOfTheSwitchIsUntouched) {
    ASSERT_EQ(harness.move_x(4999), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 4999u);
}

}  // namespace
}  // namespace qztsim
