// Texts of the status codes.
#include "module/status.h"

namespace qztsim {

// Turns a status code into a fixed English text for QZTM6150SimStatusText. The number is cast to
// Status and matched in a switch: a known code returns its literal at once, and any other number
// drops out of the switch to the shared fallback. The result is therefore never null, and it
// points to static storage, so a caller may keep it and must not free it.
const char* status_text(uint32_t status) {
    // No default: the compiler warns of a Status without a text.
    switch (static_cast<Status>(status)) {
        case kSuccess:
            return "success";
        case kBoardOutOfRange:
            return "board number above 15";
        case kBoardNotInstalled:
            return "board not installed";
        case kBoardAlreadyOpen:
            return "board already open";
        case kBoardNotOpen:
            return "board not open";
        case kSettingsInvalid:
            return "a setting could not be read";
        case kAxisSelectionInvalid:
            return "axis selection 0 or above 15";
        case kAxisSelectionNotSingle:
            return "more than one axis selected";
        case kRegisterUnknown:
            return "unknown register";
        case kRegisterWriteWhileMoving:
            return "register 257 or 258 written while the axis moves";
        case kNullAddress:
            return "null address";
        case kTableEmpty:
            return "compare table empty";
        case kTableNotAscending:
            return "compare table not strictly ascending";
        case kTableTooLarge:
            return "compare table too large";
        case kAccModeUnsupported:
            return "acceleration mode unsupported";
        case kSpeedNotPositive:
            return "speed or acceleration not positive";
        case kStartAboveDrive:
            return "start speed above drive speed";
        case kDriveAboveMaximum:
            return "drive speed above maximum drive speed";
        case kMoveModeUnsupported:
            return "movement mode unsupported";
        case kParametersNotSet:
            return "speed parameters not set";
        case kAxisMoving:
            return "axis still moving";
        case kExtModeUnsupported:
            return "external mode unsupported";
    }
    // Reached only by numbers that match no case. The cast is well defined even for these, because
    // Status has the fixed underlying type uint32_t and can hold any 32-bit number.
    return kUnknownStatusText;
}

}  // namespace qztsim
