// The demo axis parameters both programs print in their banners and pass for all four axes with
// the T-curve acceleration mode. The one statement of them: the tests, the benchmarks and the
// fuzzers take them from here too (the target demo_axis_parameters).
#pragma once

// Each name says the quantity as the module's speed parameters name it, and its unit.
enum {
    kDemoStartSpeed_pps = 1000,       // SV, pulses per second
    kDemoDriveSpeed_pps = 8000,       // DV, pulses per second
    kDemoMaxDriveSpeed_pps = 800000,  // MDV, pulses per second
    kDemoAccel_pps2 = 480000,         // AC, pulses per second squared
    kDemoAccelRate_pps3 = 960000      // AK, pulses per second cubed; unused by the T curve
};
