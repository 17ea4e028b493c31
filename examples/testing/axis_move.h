// A move of one's own on a QZT-6150 board, written against QZTM6150.h alone, so that the same code
// runs on a card.
#pragma once

#include <cstdint>

// The T curve of start_relative_move: velocities in pulses per second, the acceleration in pulses
// per second squared, the acceleration rate (unused by the T curve) in pulses per second cubed.
struct AxisSpeed {
    int32_t start_velocity_pps = 1000;
    int32_t drive_speed_pps = 8000;
    int32_t maximum_drive_speed_pps = 800000;
    int32_t acceleration_pps2 = 480000;
    int32_t acceleration_rate_pps3 = 960000;
};

// Sets SPEED on the one axis AXIS of an open BOARD and starts a relative move of DISTANCE pulses
// on it. Returns QZT6150_SUCCESS once the move has started, or the status of the first call that
// failed; a failed setting of the speed starts no move.
uint32_t start_relative_move(uint8_t board, uint32_t axis, int32_t distance,
                             const AxisSpeed& speed = {});
