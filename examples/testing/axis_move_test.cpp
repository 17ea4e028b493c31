// Tests of start_relative_move on the simulated module, one process for them all: each case powers
// the module on with settings of its own (a limit switch, an injected failure) and a trace of its
// own, waits on QZTM6150SimGetAxisState for the move to end, and checks where the axis stands and
// what the trace shows. Run on the virtual clock (CMakeLists.txt), the waits take no time and every
// run traces the same times.
#include "axis_move.h"

#include <QZTM6150.h>
#include <QZTM6150Sim.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace {

constexpr uint8_t kBoard = 0;
constexpr int32_t kDistance = 10000;
constexpr unsigned kPollMs = 10;

// Sleeps kPollMs, at once on the virtual clock. Windows sleeps with Sleep: its C runtime's
// std::this_thread::sleep_for waits on an event, a wait that the virtual clock leaves real.
#if defined(_WIN32)
void sleep_a_poll() {
    Sleep(kPollMs);
}
#else
void sleep_a_poll() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}
#endif

class AxisMoveTest : public testing::Test {
protected:
    // Powers the module on with SETTINGS ("NAME=VALUE" lines) and a trace file of this test's
    // own, and opens the board. Settings not given take their defaults, whatever the environment
    // holds. The module appends to a trace file, so an earlier run's is removed first, once a
    // power-on with every default has closed the one the module held open (on Windows, a file
    // removed while open keeps its name until it is closed).
    void power_on(const std::string& settings = "") {
        ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
        std::remove(trace_path().c_str());
        const std::string all = "QZTM6150_TRACE=" + trace_path() + "\n" + settings;
        ASSERT_EQ(QZTM6150SimPowerOn(all.c_str()), QZTM6150SIM_SUCCESS) << all;
        ASSERT_EQ(QZT6150MotDevOpen(kBoard), QZT6150_SUCCESS);
    }

    // Polls AXIS every kPollMs until its move has ended, and returns its state then.
    static QZTM6150SimAxisState state_after_move(uint32_t axis) {
        QZTM6150SimAxisState state{};
        do {
            sleep_a_poll();
            const uint32_t status = QZTM6150SimGetAxisState(kBoard, axis, &state);
            if (status != QZTM6150SIM_SUCCESS) {
                ADD_FAILURE() << "QZTM6150SimGetAxisState: " << QZTM6150SimStatusText(status);
                break;
            }
        } while (state.moving);
        return state;
    }

    // The trace's lines so far, each without the time it starts with.
    std::vector<std::string> traced_calls() const {
        std::ifstream file(trace_path());
        std::vector<std::string> calls;
        for (std::string line; std::getline(file, line);) {
            calls.push_back(line.substr(line.find(' ') + 1));
        }
        return calls;
    }

    std::string trace_bytes() const {
        std::ifstream file(trace_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    // In the folder the test runs in (under CTest, the build folder), named after the case.
    static std::string trace_path() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + ".trace";
        // A parameterised case's name holds a '/', which is no part of a file name here.
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }
};

// Where a move ends: its settings, its axis and distance, the state it ends in, and the move's
// line in the trace.
struct MoveEnd {
    const char* name;
    const char* settings;
    uint32_t axis;
    int32_t distance;
    int32_t position;
    bool at_limit;
    const char* move_traced;
};

const MoveEnd kMoveEnds[] = {
    {"OnTarget", "", QZT6150_AXIS_X, kDistance, kDistance, false,
     "QZT6150MotPtp(0, 1, 0, 10000, 0, 0, 0) = 0x0000"},
    {"OnTargetOfAxisY", "", QZT6150_AXIS_Y, kDistance, kDistance, false,
     "QZT6150MotPtp(0, 2, 0, 0, 10000, 0, 0) = 0x0000"},
    {"AtTheLimitSwitchAhead", "QZTM6150_SIM_LIMIT=6000", QZT6150_AXIS_X, kDistance, 6000, true,
     "QZT6150MotPtp(0, 1, 0, 10000, 0, 0, 0) = 0x0000"},
    {"AtTheLimitSwitchBehind", "QZTM6150_SIM_LIMIT=6000", QZT6150_AXIS_X, -kDistance, -6000, true,
     "QZT6150MotPtp(0, 1, 0, -10000, 0, 0, 0) = 0x0000"},
    {"OnTargetOnTheSwitch", "QZTM6150_SIM_LIMIT=10000", QZT6150_AXIS_X, kDistance, kDistance, false,
     "QZT6150MotPtp(0, 1, 0, 10000, 0, 0, 0) = 0x0000"},
};

class MoveEndTest : public AxisMoveTest, public testing::WithParamInterface<MoveEnd> {};

TEST_P(MoveEndTest, AxisStandsWhereTheMoveEnded) {
    const MoveEnd& end = GetParam();
    ASSERT_NO_FATAL_FAILURE(power_on(end.settings));
    ASSERT_EQ(start_relative_move(kBoard, end.axis, end.distance), QZT6150_SUCCESS);

    const QZTM6150SimAxisState state = state_after_move(end.axis);
    EXPECT_EQ(state.position, end.position);
    EXPECT_EQ(state.target, end.distance);
    EXPECT_EQ(state.at_limit != 0, end.at_limit);
    // Opened, the speed set, the move started, then the axis polled.
    const std::vector<std::string> calls = traced_calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2], end.move_traced);
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveEndTest, testing::ValuesIn(kMoveEnds),
                         [](const testing::TestParamInfo<MoveEnd>& info) {
                             return std::string(info.param.name);
                         });

// The case's second move fails by the rule: a power-on counts calls from 1 again, so the rule holds
// whichever cases ran before.
TEST_F(AxisMoveTest, FailedMoveReturnsItsStatusAndTheAxisStands) {
    ASSERT_NO_FATAL_FAILURE(power_on("QZTM6150_SIM_FAIL=QZT6150MotPtp:2=7"));
    ASSERT_EQ(start_relative_move(kBoard, QZT6150_AXIS_X, kDistance), QZT6150_SUCCESS);
    ASSERT_EQ(state_after_move(QZT6150_AXIS_X).position, kDistance);

    EXPECT_EQ(start_relative_move(kBoard, QZT6150_AXIS_X, kDistance), 7u);
    const QZTM6150SimAxisState state = state_after_move(QZT6150_AXIS_X);
    EXPECT_EQ(state.position, kDistance);
    EXPECT_EQ(state.target, kDistance);
    const std::vector<std::string> calls = traced_calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.end()[-2], "QZT6150MotPtp(0, 1, 0, 10000, 0, 0, 0) = 0x0007");
    EXPECT_EQ(calls.end()[-1],
              "QZTM6150SimGetAxisState(0, 1) = 0x0000 -> position 10000, "
              "target 10000, moving 0, at_limit 0");
}

TEST_F(AxisMoveTest, RefusedSpeedStartsNoMove) {
    ASSERT_NO_FATAL_FAILURE(power_on());
    AxisSpeed speed;
    speed.start_velocity_pps = speed.drive_speed_pps + 1;
    EXPECT_EQ(start_relative_move(kBoard, QZT6150_AXIS_X, kDistance, speed),
              QZTM6150SIM_START_ABOVE_DRIVE);
    EXPECT_EQ(traced_calls(), (std::vector<std::string>{
                                  "QZT6150MotDevOpen(0) = 0x0000",
                                  "QZT6150MotAxisParaSet(0, 1, 0, 8001, 8000, 800000, 480000, "
                                  "960000) = 0x0503",
                              }));
}

// PowerOn puts the module back to its state at load, its time at 0: on the virtual clock the same
// calls give the same trace, times included, however often they run in the process.
TEST_F(AxisMoveTest, SameMoveTracesTheSameEveryTime) {
    std::string traces[2];
    for (std::string& trace : traces) {
        ASSERT_NO_FATAL_FAILURE(power_on("QZTM6150_SIM_LIMIT=6000"));
        ASSERT_EQ(start_relative_move(kBoard, QZT6150_AXIS_X, kDistance), QZT6150_SUCCESS);
        ASSERT_EQ(state_after_move(QZT6150_AXIS_X).position, 6000);
        trace = trace_bytes();
    }
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_NE(traces[0], "");
}

}  // namespace
