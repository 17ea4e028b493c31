// The move an axis carries out in module time, stopped early by a limit switch it meets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "model/trapezoid_move.h"

namespace qztsim {

// The last move of an axis. An axis always holds one: a standing axis holds an ended move (or one
// of no distance), so its position is always position_at(now). Written by the module only.
struct AxisMove {
    int64_t start_pulses = 0;  ///< logical position where the move started, pulses, less the
                               ///< whole counter turns it has been folded back by
    int64_t stop_pulses = 0;   ///< where it ends: the target, or the limit switch met first
    double start_time_s = 0;   ///< module time of the start, seconds
    TrapezoidMove profile;     ///< the motion relative to start_pulses

    bool operator==(const AxisMove&) const = default;
};

// Returns a move that stands at position_pulses.
AxisMove axis_move_standing(int64_t position_pulses);

// Returns a move of distance_pulses from start_pulses beginning at start_time_s. With limit
// switches at +limit_pulses and -limit_pulses the move stops on the first one it meets; a move
// that starts on or beyond the switch ahead of it does not move at all.
AxisMove axis_move_start(int64_t start_pulses, int32_t distance_pulses,
                         const SpeedParameters& parameters, double start_time_s,
                         std::optional<int32_t> limit_pulses);

// Returns the move shifted by whole turns of the 32-bit position counter (2^32 pulses) so that
// position_pulses, one of its positions, lands in the counter's range. The counter shows the same
// at every moment of either move.
AxisMove axis_move_folded(const AxisMove& move, int64_t position_pulses);

// Returns the logical position at module time now_s. Inline, as every live read evaluates it.
inline int64_t axis_move_position_at(const AxisMove& move, double now_s) {
    const int64_t unlimited =
        move.start_pulses + trapezoid_move_position_at(move.profile, now_s - move.start_time_s);
    return move.profile.distance_pulses >= 0 ? std::min(unlimited, move.stop_pulses)
                                             : std::max(unlimited, move.stop_pulses);
}

// Returns whether the axis still moves at now_s: its profile runs and it is not yet on its stop.
bool axis_move_running_at(const AxisMove& move, double now_s);

// Returns where the move was sent, whether or not a limit switch stops it short: its start plus
// its distance.
inline int64_t axis_move_target(const AxisMove& move) {
    return move.start_pulses + move.profile.distance_pulses;
}

// Returns whether the move has been stopped short of its target by a limit switch at now_s: it
// stands on its stop, and its stop is not its target.
inline bool axis_move_stopped_by_limit_at(const AxisMove& move, double now_s) {
    return move.stop_pulses != axis_move_target(move) &&
           axis_move_position_at(move, now_s) == move.stop_pulses;
}

}  // namespace qztsim
