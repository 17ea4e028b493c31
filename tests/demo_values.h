// The demo programs' values that the tests and the benchmarks share: the speed parameters from
// the programs' own header, and CompareDemo's move and table. The expected files hold the values
// as printed and traced, so a program passing another value still shows.
#pragma once

#include <cstdint>

// kDemoStartSpeed_pps, kDemoDriveSpeed_pps, kDemoMaxDriveSpeed_pps, kDemoAccel_pps2 and
// kDemoAccelRate_pps3, the speed parameters both programs pass for all four axes.
#include "../frame/demo_axis_parameters.h"

// CompareDemo's relative move, and its compare table: entry i holds
// kDemoTableStep_pulses * (i + 1).
inline constexpr int32_t kDemoMoveDistance_pulses = 100000;
inline constexpr int32_t kDemoTableEntries = 1000;
inline constexpr int32_t kDemoTableStep_pulses = 50;
inline constexpr int32_t kDemoLastEntry_pulses = kDemoTableEntries * kDemoTableStep_pulses;
