// The built shared library itself, loaded as the programs load it, with simulated time 1000x fast.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"
#include "demo_axis_parameters.h"
#include "file_text.h"

namespace {

// Opens board and gives every axis the demo's speed parameters.
void open_with_demo_parameters(uint8_t board) {
    ASSERT_EQ(QZT6150MotDevOpen(board), 0u);
    ASSERT_EQ(QZT6150MotAxisParaSet(board, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE,
                                    kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                    kDemoMaxDriveSpeed_pps, kDemoAccel_pps2, kDemoAccelRate_pps3),
              0u);
}

TEST(SharedLibrary, RunsTheDemoMoveToItsExactEnd) {
    const uint8_t board = 0;
    ASSERT_NO_FATAL_FAILURE(open_with_demo_parameters(board));
    ASSERT_EQ(QZT6150MotPtp(board, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, 100000, 0, 0, 0), 0u);

    // The move lasts 12.5 simulated seconds, 12.5 ms here. A move of no distance is refused while
    // the axis still moves and does nothing once it stands.
    uint32_t position = 0;
    uint32_t previous = 0;
    while (QZT6150MotPtp(board, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, 0, 0, 0, 0) != 0u) {
        ASSERT_EQ(QZT6150MotRdReg(board, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position),
                  0u);
        ASSERT_GE(position, previous);
        ASSERT_LE(position, 100000u);
        previous = position;
    }
    ASSERT_EQ(QZT6150MotRdReg(board, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position), 0u);
    EXPECT_EQ(position, 100000u);
    QZTM6150SimAxisState state{};
    ASSERT_EQ(QZTM6150SimGetAxisState(board, QZT6150_AXIS_X, &state), 0u);
    EXPECT_EQ(state.position, 100000);
    EXPECT_EQ(state.target, 100000);
    EXPECT_EQ(state.moving, 0u);
    EXPECT_EQ(state.at_limit, 0u);
    // The selection reaches the module whole: a bit above U is refused.
    EXPECT_EQ(QZTM6150SimGetAxisState(board, 0x11, &state), QZTM6150SIM_AXIS_SELECTION_INVALID);
    EXPECT_EQ(QZT6150MotDevClose(board), 0u);
}

// Each axis's distance reaches its own axis: the targets are set as the move starts.
TEST(SharedLibrary, AMoveOfEveryAxisSendsEachItsOwnDistance) {
    const uint8_t board = 0;
    ASSERT_NO_FATAL_FAILURE(open_with_demo_parameters(board));
    ASSERT_EQ(QZT6150MotPtp(board, QZT6150_AXIS_ALL, QZT6150_MOVE_RELATIVE, 10, -20, 30, -40), 0u);
    const uint32_t axes[] = {QZT6150_AXIS_X, QZT6150_AXIS_Y, QZT6150_AXIS_Z, QZT6150_AXIS_U};
    std::vector<int32_t> targets;
    for (const uint32_t axis : axes) {
        QZTM6150SimAxisState state{};
        ASSERT_EQ(QZTM6150SimGetAxisState(board, axis, &state), 0u);
        targets.push_back(state.target);
    }
    EXPECT_EQ(targets, (std::vector<int32_t>{10, -20, 30, -40}));
    EXPECT_EQ(QZT6150MotDevClose(board), 0u);
}

// Guards: an entry point that hands the module its arguments in another order, cuts one to fewer
// bits (the refused calls carry values above 16 bits, and of the top bit or negative), or cuts a
// board above 15 or a selection above U's bit down to one the module takes. Each call's line of the
// trace, its time left out, shows them as the module took them.
TEST(SharedLibrary, EveryCallHandsTheModuleItsArgumentsInPlace) {
    const std::filesystem::path path = "library_arguments.trace";
    std::filesystem::remove(path);
    ASSERT_EQ(QZTM6150SimPowerOn(("QZTM6150_TRACE=" + path.string()).c_str()), 0u);
    const uint8_t board = 0;
    // The bit above U's and the top bit: a selection cut to any fewer bits shows.
    const uint32_t above_u = 0x80000010;
    QZT6150MotDevOpen(board);
    QZT6150MotDevOpen(16);  // above 15, not board 0 again
    QZT6150MotReset(board);
    QZT6150MotReset(1);  // not installed
    QZT6150MotReset(16);
    QZT6150MotWrReg(board, QZT6150_AXIS_Y, QZT6150_REG_532, 7);
    QZT6150MotWrReg(16, QZT6150_AXIS_Y, 0x80010000 | QZT6150_REG_532, 0x80000007);
    uint32_t word = 0;
    QZT6150MotRdReg(board, QZT6150_AXIS_Y, QZT6150_REG_532, &word);
    QZT6150MotRdReg(board, QZT6150_AXIS_Y | above_u, QZT6150_REG_532, &word);
    QZT6150MotRdReg(16, QZT6150_AXIS_Y, 0x80010000 | QZT6150_REG_532, &word);
    QZT6150MotEnableEvent(board, QZT6150_AXIS_ALL, 1, 2, 3, 4);
    QZT6150MotEnableEvent(board, QZT6150_AXIS_ALL | above_u, 0x80000101, 0x80010002, 0x81000003,
                          0x80000004);
    const int32_t table[] = {5, 6};
    QZT6150BuildCompTable(board, QZT6150_AXIS_Z, table, 2);
    QZT6150BuildCompTable(board, QZT6150_AXIS_Z | above_u, table, 2);
    QZT6150BuildCompTable(board, QZT6150_AXIS_Z, nullptr, 0x80010002);
    QZT6150MotAxisParaSet(board, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE, 1, 2, 3, 4, 5);
    QZT6150MotAxisParaSet(board, QZT6150_AXIS_ALL | above_u, 0x80000100, -0x10001, -0x10002,
                          -0x10003, -0x10004, -0x10005);
    QZTM6150SimAxisState state{};
    QZTM6150SimGetAxisState(board, QZT6150_AXIS_U, &state);
    QZTM6150SimGetAxisState(board, QZT6150_AXIS_U | above_u, &state);
    QZTM6150SimGetAxisState(16, QZT6150_AXIS_U, &state);
    QZT6150MotPtp(board, QZT6150_AXIS_ALL, 1, 10, -20, 30, -40);
    QZT6150MotPtp(board, QZT6150_AXIS_ALL | above_u, 0x80000101, -100000, -200000, -300000,
                  -400000);
    QZT6150MotExtMode(board, QZT6150_AXIS_U, JOGSelfAxis, 9);
    QZT6150MotExtMode(board, QZT6150_AXIS_U | above_u, 0x80000100 | JOGSelfAxis, 0x80010009);
    QZT6150MotDevClose(16);
    QZT6150MotDevClose(board);
    ASSERT_EQ(QZTM6150SimPowerOn(""), 0u);  // closes the trace

    std::string calls;
    std::istringstream lines(file_text(path));
    for (std::string line; std::getline(lines, line);) {
        calls += line.substr(line.find(' ') + 1) + '\n';
    }
    EXPECT_EQ(
        calls,
        "QZT6150MotDevOpen(0) = 0x0000\n"
        "QZT6150MotDevOpen(16) = 0x0101\n"
        "QZT6150MotReset(0) = 0x0000\n"
        "QZT6150MotReset(1) = 0x0104\n"
        "QZT6150MotReset(16) = 0x0101\n"
        "QZT6150MotWrReg(0, 2, 532, 7) = 0x0000\n"
        "QZT6150MotWrReg(16, 2, -2147417580, -2147483641) = 0x0101\n"
        "QZT6150MotRdReg(0, 2, 532) = 0x0000 -> 7\n"
        "QZT6150MotRdReg(0, -2147483630, 532) = 0x0201\n"
        "QZT6150MotRdReg(16, 2, -2147417580) = 0x0101\n"
        "QZT6150MotEnableEvent(0, 15, 1, 2, 3, 4) = 0x0000\n"
        "QZT6150MotEnableEvent(0, -2147483617, -2147483391, -2147418110, -2130706429, -2147483644) "
        "= "
        "0x0201\n"
        "QZT6150BuildCompTable(0, 4, [5 6], 2) = 0x0000\n"
        "QZT6150BuildCompTable(0, -2147483628, [<2 not read>], 2) = 0x0201\n"
        "QZT6150BuildCompTable(0, 4, NULL, -2147418110) = 0x0401\n"
        "QZT6150MotAxisParaSet(0, 15, 0, 1, 2, 3, 4, 5) = 0x0000\n"
        "QZT6150MotAxisParaSet(0, -2147483617, -2147483392, -65537, -65538, -65539, -65540, "
        "-65541) = 0x0201\n"
        "QZTM6150SimGetAxisState(0, 8) = 0x0000 -> position 0, target 0, moving 0, "
        "at_limit 0\n"
        "QZTM6150SimGetAxisState(0, -2147483624) = 0x0201\n"
        "QZTM6150SimGetAxisState(16, 8) = 0x0101\n"
        "QZT6150MotPtp(0, 15, 1, 10, -20, 30, -40) = 0x0601\n"
        "QZT6150MotPtp(0, -2147483617, -2147483391, -100000, -200000, -300000, -400000) = 0x0201\n"
        "QZT6150MotExtMode(0, 8, 1, 9) = 0x0000\n"
        "QZT6150MotExtMode(0, -2147483624, -2147483391, -2147418103) = 0x0201\n"
        "QZT6150MotDevClose(16) = 0x0101\n"
        "QZT6150MotDevClose(0) = 0x0000\n");
}

// Guards: an entry point that returns its status cut to fewer bits; injected failures give each
// call a status with bits above 16 and the top bit.
TEST(SharedLibrary, EveryCallReturnsItsStatusWhole) {
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_SIM_FAIL=QZT6150MotDevOpen=0x80010001,"
                                 "QZT6150MotDevClose=0x80010002,QZT6150MotReset=0x80010003,"
                                 "QZT6150MotRdReg=0x80010004,QZT6150MotWrReg=0x80010005,"
                                 "QZT6150MotEnableEvent=0x80010006,"
                                 "QZT6150BuildCompTable=0x80010007,"
                                 "QZT6150MotAxisParaSet=0x80010008,QZT6150MotPtp=0x80010009,"
                                 "QZT6150MotExtMode=0x8001000A,QZTM6150SimGetAxisState=0x8001000B"),
              QZTM6150SIM_SUCCESS);
    uint32_t word = 0;
    const int32_t table[] = {1};
    QZTM6150SimAxisState state{};
    EXPECT_EQ(QZT6150MotDevOpen(0), 0x80010001u);
    EXPECT_EQ(QZT6150MotDevClose(0), 0x80010002u);
    EXPECT_EQ(QZT6150MotReset(0), 0x80010003u);
    EXPECT_EQ(QZT6150MotRdReg(0, QZT6150_AXIS_X, QZT6150_REG_532, &word), 0x80010004u);
    EXPECT_EQ(QZT6150MotWrReg(0, QZT6150_AXIS_X, QZT6150_REG_532, 0), 0x80010005u);
    EXPECT_EQ(QZT6150MotEnableEvent(0, QZT6150_AXIS_X, 0, 0, 0, 0), 0x80010006u);
    EXPECT_EQ(QZT6150BuildCompTable(0, QZT6150_AXIS_X, table, 1), 0x80010007u);
    EXPECT_EQ(QZT6150MotAxisParaSet(0, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE, 1, 2, 3, 4, 5),
              0x80010008u);
    EXPECT_EQ(QZT6150MotPtp(0, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, 1, 0, 0, 0), 0x80010009u);
    EXPECT_EQ(QZT6150MotExtMode(0, QZT6150_AXIS_X, JOGSelfAxis, 0), 0x8001000Au);
    EXPECT_EQ(QZTM6150SimGetAxisState(0, QZT6150_AXIS_X, &state), 0x8001000Bu);
    EXPECT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
}

// Every status the module returns has a text of its own; any other value, one text for all.
TEST(SharedLibrary, GivesEveryStatusItsOwnTextAndOneTextToAnyOther) {
    const uint32_t statuses[] = {
        QZTM6150SIM_SUCCESS,
        QZTM6150SIM_BOARD_OUT_OF_RANGE,
        QZTM6150SIM_BOARD_NOT_INSTALLED,
        QZTM6150SIM_BOARD_ALREADY_OPEN,
        QZTM6150SIM_BOARD_NOT_OPEN,
        QZTM6150SIM_SETTINGS_INVALID,
        QZTM6150SIM_AXIS_SELECTION_INVALID,
        QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE,
        QZTM6150SIM_REGISTER_UNKNOWN,
        QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING,
        QZTM6150SIM_NULL_ADDRESS,
        QZTM6150SIM_TABLE_EMPTY,
        QZTM6150SIM_TABLE_NOT_ASCENDING,
        QZTM6150SIM_TABLE_TOO_LARGE,
        QZTM6150SIM_ACC_MODE_UNSUPPORTED,
        QZTM6150SIM_SPEED_NOT_POSITIVE,
        QZTM6150SIM_START_ABOVE_DRIVE,
        QZTM6150SIM_DRIVE_ABOVE_MAXIMUM,
        QZTM6150SIM_MOVE_MODE_UNSUPPORTED,
        QZTM6150SIM_PARAMETERS_NOT_SET,
        QZTM6150SIM_AXIS_MOVING,
        QZTM6150SIM_EXT_MODE_UNSUPPORTED,
    };
    const char* unknown = QZTM6150SimStatusText(0x0106);
    ASSERT_NE(unknown, nullptr);
    std::set<std::string> texts = {unknown};
    for (const uint32_t status : statuses) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << status);
        const char* text = QZTM6150SimStatusText(status);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(texts.insert(text).second) << "shares its text: " << text;
    }
    EXPECT_STREQ(QZTM6150SimStatusText(QZTM6150SIM_SUCCESS), "success");
    EXPECT_STREQ(QZTM6150SimStatusText(QZTM6150SIM_BOARD_OUT_OF_RANGE), "board number above 15");
    // Neighbours of real codes, real codes with bits above 16, an injected failure's usual values
    // and the extremes.
    for (const uint32_t other :
         {0x0100u, 0x0200u, 0x0604u, 0x0800u, 0x10101u, 0x80000701u, 1u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << other);
        EXPECT_STREQ(QZTM6150SimStatusText(other), unknown);
    }
}

}  // namespace
