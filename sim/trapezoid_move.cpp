// The T-curve move in closed form; the principle of operation is in the header.
#include "trapezoid_move.h"

#include <algorithm>
#include <cmath>

namespace qztsim {
namespace {

// f(t) of step (1): pulses covered t seconds into the acceleration.
double accel_pulses_at(const TrapezoidMove& move, double time_s) {
    return move.start_speed_pps * time_s + move.accel_pps2 * time_s * time_s / 2;
}

// Unsigned distance travelled, before the floor, for 0 <= time_s < duration_s.
double travelled_pulses_at(const TrapezoidMove& move, double time_s) {
    const double distance = std::fabs(static_cast<double>(move.distance_pulses));
    if (time_s < move.accel_time_s) {  // (1)
        return std::min(accel_pulses_at(move, time_s), move.accel_pulses);
    }
    const double cruise_end_s = move.accel_time_s + move.cruise_time_s;
    if (time_s < cruise_end_s) {  // (2)
        const double cruised =
            move.accel_pulses + move.peak_speed_pps * (time_s - move.accel_time_s);
        // Never below d_a: the product is not negative, and rounding keeps d_a + x >= d_a.
        return std::min(cruised, distance - move.accel_pulses);
    }
    const double tau_s = std::min(move.duration_s - time_s, move.accel_time_s);  // (3)
    return distance - std::min(accel_pulses_at(move, tau_s), move.accel_pulses);
}

}  // namespace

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
    move.accel_pulses = accel_pulses_at(move, move.accel_time_s);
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

int64_t trapezoid_move_position_at(const TrapezoidMove& move, double time_s) {
    if (time_s >= move.duration_s) {  // (4)
        return move.distance_pulses;
    }
    if (time_s <= 0) {
        return 0;
    }
    // Every phase's distance lies in [0, |D|], so truncation is the floor and stays in range.
    const auto pulses = static_cast<int64_t>(travelled_pulses_at(move, time_s));
    return move.distance_pulses < 0 ? -pulses : pulses;
}

}  // namespace qztsim
