// The built shared library itself, loaded as the programs load it, with simulated time 1000x fast.
#include <gtest/gtest.h>

#include <cstdint>

#include "QZTM6150.h"
#include "demo_values.h"

namespace {

TEST(SharedLibrary, RunsTheDemoMoveToItsExactEnd) {
    const uint8_t board = 0;
    ASSERT_EQ(QZT6150MotDevOpen(board), 0u);
    ASSERT_EQ(QZT6150MotAxisParaSet(board, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE,
                                    kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                    kDemoMaxDriveSpeed_pps, kDemoAccel_pps2, kDemoAccelRate_pps3),
              0u);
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
    EXPECT_EQ(QZT6150MotDevClose(board), 0u);
}

}  // namespace
