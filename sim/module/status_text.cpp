// Texts of the status codes.
#include "module/status_text.h"

#include "QZTM6150Sim.h"

namespace qztsim {

// Turns a status number into a short fixed text through one switch over the library header's
// codes. The texts are string literals, so the pointer stays valid for the whole run and the
// caller must not free it. Two codes with the same number would not compile, as their case labels
// would clash.
const char* status_text(uint32_t status) {
    switch (status) {
        case QZTM6150SIM_SUCCESS:
            return "success";
        case QZTM6150SIM_BOARD_OUT_OF_RANGE:
            return "board number above 15";
        case QZTM6150SIM_BOARD_NOT_INSTALLED:
            return "board not installed";
        case QZTM6150SIM_BOARD_ALREADY_OPEN:
            return "board already open";
        case QZTM6150SIM_BOARD_NOT_OPEN:
            return "board not open";
        // Opening checks this before the board number, so board 20 gets this text too while the
        // settings are unreadable.
        case QZTM6150SIM_SETTINGS_INVALID:
            return "a setting could not be read";
        case QZTM6150SIM_AXIS_SELECTION_INVALID:
            return "axis selection 0 or above 15";
        case QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE:
            return "more than one axis selected";
        case QZTM6150SIM_REGISTER_UNKNOWN:
            return "unknown register";
        // Registers 532 and 534 stay writable during a move, so they never lead here.
        case QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING:
            return "register 257 or 258 written while the axis moves";
        case QZTM6150SIM_NULL_ADDRESS:
            return "null address";
        case QZTM6150SIM_TABLE_EMPTY:
            return "compare table empty";
        // Equal neighbours count as a breach too: 5, 5 is refused like 5, 4.
        case QZTM6150SIM_TABLE_NOT_ASCENDING:
            return "compare table not strictly ascending";
        case QZTM6150SIM_TABLE_TOO_LARGE:
            return "compare table too large";
        case QZTM6150SIM_ACC_MODE_UNSUPPORTED:
            return "acceleration mode unsupported";
        case QZTM6150SIM_SPEED_NOT_POSITIVE:
            return "speed or acceleration not positive";
        case QZTM6150SIM_START_ABOVE_DRIVE:
            return "start speed above drive speed";
        case QZTM6150SIM_DRIVE_ABOVE_MAXIMUM:
            return "drive speed above maximum drive speed";
        case QZTM6150SIM_MOVE_MODE_UNSUPPORTED:
            return "movement mode unsupported";
        case QZTM6150SIM_PARAMETERS_NOT_SET:
            return "speed parameters not set";
        case QZTM6150SIM_AXIS_MOVING:
            return "axis still moving";
        case QZTM6150SIM_EXT_MODE_UNSUPPORTED:
            return "external mode unsupported";
    }
    // With no default label, a code that lacks a case ends here, so the result is never null.
    return kUnknownStatusText;
}

}  // namespace qztsim
