// The T-curve move of one axis: its plan, and its position as a pure function of time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qztsim {

/* Principle of operation
 * ----------------------
 * A move starts at the start speed SV, accelerates at AC up to the drive speed DV, cruises at DV,
 * then decelerates at AC back to SV and stops on the target, D pulses away:
 *
 *   speed
 *    DV |      ______________                 v_p |       /\
 *       |     /              \                    |      /  \
 *       |    /                \                   |     /    \
 *    SV |   /                  \                  |    /      \
 *       |  |                    |                 |   |        |
 *       +--+----+----------+----+--> time         +---+---+----+--> time
 *          0   t_a     T - t_a  T                     0  t_a   T
 *          (1)      (2)     (3)    (4)                (1)   (3)  (4)
 *                trapezoid                          triangle (2 * d_a > D)
 *
 * (1) Acceleration: s(t) = f(t) = SV * t + AC * t^2 / 2 for t < t_a = (DV - SV) / AC; it covers
 *     d_a = f(t_a).
 * (2) Cruise at DV for t_c = (D - 2 * d_a) / DV.
 * (3) Deceleration mirrors (1): s(t) = D - f(T - t), T = 2 * t_a + t_c.
 * (4) From T on the axis stands exactly on the target.
 * Triangle: when 2 * d_a > D the axis never reaches DV. It peaks at v_p = sqrt(SV^2 + AC * D),
 * where f reaches D / 2: t_a = (v_p - SV) / AC = D / (v_p + SV), d_a = D / 2 exactly, t_c = 0.
 *
 * The position is floor(s) whole pulses, mirrored for negative distances. Floating-point rounding
 * at a phase boundary could let one phase's formula overshoot the next one's start by a pulse, so
 * each phase is clamped to its boundary values: (1) to at most d_a, (2) to at most D - d_a (it
 * cannot fall below d_a), and (3) uses tau = min(T - t, t_a) with f(tau) at most d_a. The pulse
 * position is monotonic by construction and never past the target.
 */

// Speed parameters of an axis, as QZT6150MotAxisParaSet takes them.
struct SpeedParameters {
    int32_t start_speed_pps = 0;      ///< SV, pulses per second
    int32_t drive_speed_pps = 0;      ///< DV, pulses per second
    int32_t max_drive_speed_pps = 0;  ///< MDV, pulses per second; bounds DV only
    int32_t accel_pps2 = 0;           ///< AC, pulses per second squared
    int32_t accel_rate_pps3 = 0;      ///< AK, pulses per second cubed; unused by the T-curve

    bool operator==(const SpeedParameters&) const = default;
};

// A planned move; the plan fixes every phase, so a position at any time costs a few flops.
struct TrapezoidMove {
    int64_t distance_pulses = 0;  ///< signed distance of the move; 0 is a move that has ended
    double start_speed_pps = 0;   ///< SV
    double peak_speed_pps = 0;    ///< DV, or v_p of a triangle
    double accel_pps2 = 0;        ///< AC
    double accel_time_s = 0;      ///< t_a
    double accel_pulses = 0;      ///< d_a, of |distance|
    double cruise_time_s = 0;     ///< t_c
    double duration_s = 0;        ///< T

    bool operator==(const TrapezoidMove&) const = default;
};

// Returns the plan of a move of distance_pulses under the given parameters, which must be valid
// (0 < SV <= DV, 0 < AC). A distance of 0 has duration 0.
TrapezoidMove trapezoid_move_plan(int64_t distance_pulses, const SpeedParameters& parameters);

// Returns f(t) of step (1): pulses covered time_s seconds into the acceleration.
inline double trapezoid_move_accel_pulses_at(const TrapezoidMove& move, double time_s) {
    return move.start_speed_pps * time_s + move.accel_pps2 * time_s * time_s / 2;
}

// Returns the signed whole pulses travelled time_s seconds after the start: 0 before it, exactly
// distance_pulses from duration_s on. Inline, as every live read of a moving axis evaluates it.
inline int64_t trapezoid_move_position_at(const TrapezoidMove& move, double time_s) {
    if (time_s >= move.duration_s) {  // (4)
        return move.distance_pulses;
    }
    if (time_s <= 0) {
        return 0;
    }
    const double distance = std::fabs(static_cast<double>(move.distance_pulses));
    double travelled = 0;              // unsigned, before the floor
    if (time_s < move.accel_time_s) {  // (1)
        travelled = std::min(trapezoid_move_accel_pulses_at(move, time_s), move.accel_pulses);
    } else if (const double cruise_end_s = move.accel_time_s + move.cruise_time_s;
               time_s < cruise_end_s) {  // (2)
        const double cruised =
            move.accel_pulses + move.peak_speed_pps * (time_s - move.accel_time_s);
        // Never below d_a: the product is not negative, and rounding keeps d_a + x >= d_a.
        travelled = std::min(cruised, distance - move.accel_pulses);
    } else {  // (3)
        const double tau_s = std::min(move.duration_s - time_s, move.accel_time_s);
        travelled =
            distance - std::min(trapezoid_move_accel_pulses_at(move, tau_s), move.accel_pulses);
    }
    // Every phase's distance lies in [0, |D|], so truncation is the floor and stays in range.
    const auto pulses = static_cast<int64_t>(travelled);
    return move.distance_pulses < 0 ? -pulses : pulses;
}

}  // namespace qztsim
