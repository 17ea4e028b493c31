// The demo axis parameters both programs print in their banners and pass for all four axes with
// the T-curve acceleration mode.
#pragma once

// Speeds in pulses per second, AC in pulses per second squared; AK (unused by the T curve) in
// pulses per second cubed.
enum {
    kDemoStartVelocity = 1000,        // SV
    kDemoDriveSpeed = 8000,           // DV
    kDemoMaximumDriveSpeed = 800000,  // MDV
    kDemoAccelerationSpeed = 480000,  // AC
    kDemoAccelerationRate = 960000    // AK
};
