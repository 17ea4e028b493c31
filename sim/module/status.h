// Status codes of the simulated module: 0 is success, every refusal has a code of its own.
#pragma once

#include <cstdint>

namespace qztsim {

// Grouped by what is refused; each group starts at a multiple of 0x100.
enum Status : uint32_t {
    kSuccess = 0x0000,                   ///< the call did what it was asked
    kBoardOutOfRange = 0x0101,           ///< board number above 15
    kBoardNotInstalled = 0x0102,         ///< no board of that number is installed
    kBoardAlreadyOpen = 0x0103,          ///< open of a board that is already open
    kBoardNotOpen = 0x0104,              ///< any other call on a board that is not open
    kSettingsInvalid = 0x0105,           ///< a setting could not be read; every open fails
    kAxisSelectionInvalid = 0x0201,      ///< axis selection 0 or above 15
    kAxisSelectionNotSingle = 0x0202,    ///< more than one axis where the call takes exactly one
    kRegisterUnknown = 0x0301,           ///< register number other than 257, 258, 532, 534
    kRegisterWriteWhileMoving = 0x0302,  ///< write of 257 or 258 while a selected axis moves
    kNullAddress = 0x0401,               ///< address of the word or the table is null
    kTableEmpty = 0x0402,                ///< compare table of no entries
    kTableNotAscending = 0x0403,         ///< compare table not strictly ascending
    kTableTooLarge = 0x0404,             ///< no room for the module's copy of the table
    kAccModeUnsupported = 0x0501,        ///< acceleration mode other than 0 (T-curve)
    kSpeedNotPositive = 0x0502,          ///< SV, DV, MDV or AC zero or negative
    kStartAboveDrive = 0x0503,           ///< SV above DV
    kDriveAboveMaximum = 0x0504,         ///< DV above MDV
    kMoveModeUnsupported = 0x0601,       ///< movement mode other than 0 (relative)
    kParametersNotSet = 0x0602,          ///< a selected axis has no parameters since the last reset
    kAxisMoving = 0x0603,                ///< a selected axis has not finished its move
    kExtModeUnsupported = 0x0701,        ///< external mode code other than 0, 1 or 14
};

}  // namespace qztsim
