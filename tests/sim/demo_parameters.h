// The demo programs' speed parameters as the module takes them.
#pragma once

#include "demo_axis_parameters.h"
#include "model/trapezoid_move.h"

namespace qztsim {

inline constexpr SpeedParameters kDemoParameters{kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                                 kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                                                 kDemoAccelRate_pps3};

}  // namespace qztsim
