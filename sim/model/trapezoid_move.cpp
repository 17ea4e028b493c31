// The T-curve move's plan; the principle of operation is in the header.
#include "model/trapezoid_move.h"

#include <cmath>

namespace qztsim {

TrapezoidMove trapezoid_move_plan(int64_t distance_pulses, const SpeedParameters& parameters) {
    TrapezoidMove move;
    move.distance_pulses = distance_pulses;
    if (distance_pulses == 0) {
        return move;
    }
    move.start_speed_pps = parameters.start_speed_pps;
    move.peak_speed_pps = parameters.drive_speed_pps;
    move.accel_pps2 = parameters.accel_pps2;
    const double distance = std::fabs(static_cast<double>(distance_pulses));

    move.accel_time_s = (move.peak_speed_pps - move.start_speed_pps) / move.accel_pps2;  // (1)
    move.accel_pulses = trapezoid_move_accel_pulses_at(move, move.accel_time_s);
    if (2 * move.accel_pulses > distance) {  // triangle
        move.peak_speed_pps =
            std::sqrt(move.start_speed_pps * move.start_speed_pps + move.accel_pps2 * distance);
        // (v_p - SV) / AC, rewritten without the cancellation of two close speeds: with
        // v_p^2 - SV^2 = AC * D it equals D / (v_p + SV).
        move.accel_time_s = distance / (move.peak_speed_pps + move.start_speed_pps);
        move.accel_pulses = distance / 2;
    } else {  // (2)
        move.cruise_time_s = (distance - 2 * move.accel_pulses) / move.peak_speed_pps;
    }
    move.duration_s = 2 * move.accel_time_s + move.cruise_time_s;  // (3)
    return move;
}

}  // namespace qztsim
