// A move of one's own on a QZT-6150 board (axis_move.h).
#include "axis_move.h"

#include <QZTM6150.h>

uint32_t start_relative_move(uint8_t board, uint32_t axis, int32_t distance,
                             const AxisSpeed& speed) {
    const uint32_t status = QZT6150MotAxisParaSet(
        board, axis, QZT6150_ACC_T_CURVE, speed.start_velocity_pps, speed.drive_speed_pps,
        speed.maximum_drive_speed_pps, speed.acceleration_pps2, speed.acceleration_rate_pps3);
    if (status != QZT6150_SUCCESS) {
        return status;
    }
    // A relative move gives a distance for each of the four axes; those not selected are ignored.
    const int32_t x = axis == QZT6150_AXIS_X ? distance : 0;
    const int32_t y = axis == QZT6150_AXIS_Y ? distance : 0;
    const int32_t z = axis == QZT6150_AXIS_Z ? distance : 0;
    const int32_t u = axis == QZT6150_AXIS_U ? distance : 0;
    return QZT6150MotPtp(board, axis, QZT6150_MOVE_RELATIVE, x, y, z, u);
}
