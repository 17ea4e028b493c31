// The demo programs' values that the tests and the benchmarks share, stated apart from the
// programs so that a program passing another value shows in its trace.
#pragma once

#include <cstdint>

// The speed parameters both programs pass for all four axes.
inline constexpr int32_t kDemoStartSpeed_pps = 1000;       // SV
inline constexpr int32_t kDemoDriveSpeed_pps = 8000;       // DV
inline constexpr int32_t kDemoMaxDriveSpeed_pps = 800000;  // MDV
inline constexpr int32_t kDemoAccel_pps2 = 480000;         // AC
inline constexpr int32_t kDemoAccelRate_pps3 = 960000;     // AK

// CompareDemo's relative move, and its compare table: entry i holds
// kDemoTableStep_pulses * (i + 1).
inline constexpr int32_t kDemoMoveDistance_pulses = 100000;
inline constexpr int32_t kDemoTableEntries = 1000;
inline constexpr int32_t kDemoTableStep_pulses = 50;
inline constexpr int32_t kDemoLastEntry_pulses = kDemoTableEntries * kDemoTableStep_pulses;
