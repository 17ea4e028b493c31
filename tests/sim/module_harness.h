// A module under test: explicit time and collected trace lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QZTM6150.h"
#include "demo_values.h"
#include "module/manual_clock.h"
#include "module/module.h"
#include "module/settings.h"

namespace qztsim {

inline constexpr SpeedParameters kDemoParameters{kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                                 kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                                                 kDemoAccelRate_pps3};

class CollectedTrace : public TraceSink {
public:
    void write_line(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// A fresh module on a clock set by hand; board 0 is installed unless the settings say otherwise.
struct ModuleHarness {
    explicit ModuleHarness(const Settings& settings = Settings(), TraceSink* trace = nullptr)
        : module(settings, clock, trace) {}

    // Opens board 0 and gives every axis the demo parameters; fails the test if either is refused.
    void open_with_parameters() {
        ASSERT_EQ(module.dev_open(0), kSuccess);
        ASSERT_EQ(
            module.set_axis_parameters(0, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE, kDemoParameters),
            kSuccess);
    }

    // Starts a relative move of the X axis of board 0 and returns the status.
    uint32_t move_x(int32_t distance_pulses) {
        return module.start_move(0, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE,
                                 {distance_pulses, 0, 0, 0});
    }

    uint32_t read(uint32_t reg, uint32_t axes = QZT6150_AXIS_X) {
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(module.read_register(0, axes, reg, &word), kSuccess);
        return word;
    }

    ManualClock clock;
    Module module;
};

}  // namespace qztsim
