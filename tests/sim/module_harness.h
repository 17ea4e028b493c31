// A module under test, with the time its calls are made at.
#pragma once

#include <gtest/gtest.h>

#include "QZTM6150.h"
#include "demo_parameters.h"
#include "module/collected_trace.h"
#include "module/module.h"
#include "module/settings.h"

namespace qztsim {

// A fresh module; board 0 is installed unless the settings say otherwise. The helpers call it at
// now_s, which the test sets and passes to its own calls.
struct ModuleHarness {
    explicit ModuleHarness(const Settings& settings = Settings(), TraceSink* trace = nullptr)
        : module(settings, trace) {}

    // Opens board 0 and gives every axis the demo parameters; fails the test if either is refused.
    void open_with_parameters() {
        ASSERT_EQ(module.dev_open(now_s, 0), QZTM6150SIM_SUCCESS);
        ASSERT_EQ(module.set_axis_parameters(now_s, 0, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE,
                                             kDemoParameters),
                  QZTM6150SIM_SUCCESS);
    }

    // Starts a relative move of the X axis of board 0 and returns the status.
    uint32_t move_x(int32_t distance_pulses) {
        return module.start_move(now_s, 0, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE,
                                 {distance_pulses, 0, 0, 0});
    }

    uint32_t read(uint32_t reg, uint32_t axes = QZT6150_AXIS_X) {
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(module.read_register(now_s, 0, axes, reg, &word), QZTM6150SIM_SUCCESS);
        return word;
    }

    // The state of the X axis of board 0.
    QZTM6150SimAxisState state_x() {
        QZTM6150SimAxisState state{-1, -1, 2, 2};
        EXPECT_EQ(module.get_axis_state(now_s, 0, QZT6150_AXIS_X, &state), QZTM6150SIM_SUCCESS);
        return state;
    }

    double now_s = 0;  ///< module time of the next call, seconds; never set back
    Module module;
};

}  // namespace qztsim
