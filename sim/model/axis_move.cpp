// An axis's move in module time, with the limit switches applied.
#include "model/axis_move.h"

#include <algorithm>

namespace qztsim {

// Turns a start, a distance and a time into a move that fixes its stop once, at the target or the
// nearer switch. Position reads clamp to that stop, so nothing needs updating while the axis runs,
// and folding later shifts both ends together.
AxisMove axis_move_standing(int64_t position_pulses) {
    AxisMove move;
    move.start_pulses = position_pulses;
    move.stop_pulses = position_pulses;
    return move;
}

AxisMove axis_move_start(int64_t start_pulses, int32_t distance_pulses,
                         const SpeedParameters& parameters, double start_time_s,
                         std::optional<int32_t> limit_pulses) {
    AxisMove move;
    move.start_pulses = start_pulses;
    move.start_time_s = start_time_s;
    move.profile = trapezoid_move_plan(distance_pulses, parameters);
    const int64_t target = start_pulses + distance_pulses;
    move.stop_pulses = target;
    if (limit_pulses) {
        const int64_t limit = *limit_pulses;
        // With limit 100, a start at 50 and distance 80 stops at 100, not 130; from 120 the inner
        // max yields 120, so the axis stands instead of jumping back.
        move.stop_pulses = distance_pulses >= 0 ? std::min(target, std::max(start_pulses, limit))
                                                : std::max(target, std::min(start_pulses, -limit));
    }
    return move;
}

AxisMove axis_move_folded(const AxisMove& move, int64_t position_pulses) {
    // A position of 2^31 casts to -2^31, giving a shift of -2^32.
    const int64_t turns_pulses = static_cast<int32_t>(position_pulses) - position_pulses;
    AxisMove folded = move;
    folded.start_pulses += turns_pulses;
    folded.stop_pulses += turns_pulses;
    return folded;
}

bool axis_move_running_at(const AxisMove& move, double now_s) {
    return now_s - move.start_time_s < move.profile.duration_s &&
           axis_move_position_at(move, now_s) != move.stop_pulses;
}

}  // namespace qztsim
