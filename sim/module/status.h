// Status codes of the simulated module: 0 is success, every refusal has a code of its own. Their
// one list is QZTM6150Sim.h's, whose C names programs of one's own use.
#pragma once

#include <cstdint>

#include "QZTM6150Sim.h"

namespace qztsim {

// The statuses of QZTM6150Sim.h, where each is described, by the module's own names. Every
// status has its text in status_text, which the compiler checks.
enum Status : uint32_t {
    kSuccess = QZTM6150SIM_SUCCESS,
    kBoardOutOfRange = QZTM6150SIM_BOARD_OUT_OF_RANGE,
    kBoardNotInstalled = QZTM6150SIM_BOARD_NOT_INSTALLED,
    kBoardAlreadyOpen = QZTM6150SIM_BOARD_ALREADY_OPEN,
    kBoardNotOpen = QZTM6150SIM_BOARD_NOT_OPEN,
    kSettingsInvalid = QZTM6150SIM_SETTINGS_INVALID,
    kAxisSelectionInvalid = QZTM6150SIM_AXIS_SELECTION_INVALID,
    kAxisSelectionNotSingle = QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE,
    kRegisterUnknown = QZTM6150SIM_REGISTER_UNKNOWN,
    kRegisterWriteWhileMoving = QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING,
    kNullAddress = QZTM6150SIM_NULL_ADDRESS,
    kTableEmpty = QZTM6150SIM_TABLE_EMPTY,
    kTableNotAscending = QZTM6150SIM_TABLE_NOT_ASCENDING,
    kTableTooLarge = QZTM6150SIM_TABLE_TOO_LARGE,
    kAccModeUnsupported = QZTM6150SIM_ACC_MODE_UNSUPPORTED,
    kSpeedNotPositive = QZTM6150SIM_SPEED_NOT_POSITIVE,
    kStartAboveDrive = QZTM6150SIM_START_ABOVE_DRIVE,
    kDriveAboveMaximum = QZTM6150SIM_DRIVE_ABOVE_MAXIMUM,
    kMoveModeUnsupported = QZTM6150SIM_MOVE_MODE_UNSUPPORTED,
    kParametersNotSet = QZTM6150SIM_PARAMETERS_NOT_SET,
    kAxisMoving = QZTM6150SIM_AXIS_MOVING,
    kExtModeUnsupported = QZTM6150SIM_EXT_MODE_UNSUPPORTED,
};

// Returns the short text of status, or kUnknownStatusText for a value that is no Status.
const char* status_text(uint32_t status);

inline constexpr const char* kUnknownStatusText = "not a status of the simulated module";

}  // namespace qztsim
