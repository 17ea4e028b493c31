/* What only the simulated QZT-6150 module offers, for tests and tools: the names and texts of its
   status codes, the state of an axis's move, and a power-on with settings of one's own. A card's
   library has none of this; a program that is to run on the card uses QZTM6150.h alone.

   Threads: every call of this header and of QZTM6150.h may be made from any thread at any time.
   A call on a board is atomic with respect to the other calls on that board (its checks, effects
   and trace line as if it ran alone), and calls on different boards do not wait for each other.
   Injected failures count every call once, across all threads. */
#ifndef QZTM6150_SIM_H
#define QZTM6150_SIM_H

#include <stdint.h>

#include "QZTM6150.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The module's status codes, every status its calls return: 0 is success, every refusal has a
   code of its own, grouped by what is refused, each group starting at a multiple of 0x100. This is
   the one list of them; the module's texts and the manual's table are tested against it. */
enum QZTM6150SimStatus {
    QZTM6150SIM_SUCCESS = 0x0000,             /**< the call did what it was asked */
    QZTM6150SIM_BOARD_OUT_OF_RANGE = 0x0101,  /**< board number above 15 */
    QZTM6150SIM_BOARD_NOT_INSTALLED = 0x0102, /**< no board of that number is installed */
    QZTM6150SIM_BOARD_ALREADY_OPEN = 0x0103,  /**< open of a board that is already open */
    QZTM6150SIM_BOARD_NOT_OPEN = 0x0104,      /**< any other call on a board that is not open */
    QZTM6150SIM_SETTINGS_INVALID = 0x0105,    /**< a setting could not be read; every open fails */
    QZTM6150SIM_AXIS_SELECTION_INVALID = 0x0201,      /**< axis selection 0 or above 15 */
    QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE = 0x0202,   /**< more than one axis, where one is taken */
    QZTM6150SIM_REGISTER_UNKNOWN = 0x0301,            /**< register other than 257, 258, 532, 534 */
    QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING = 0x0302, /**< 257 or 258 written while an axis moves */
    QZTM6150SIM_NULL_ADDRESS = 0x0401,          /**< address of the word, table or state is null */
    QZTM6150SIM_TABLE_EMPTY = 0x0402,           /**< compare table of no entries */
    QZTM6150SIM_TABLE_NOT_ASCENDING = 0x0403,   /**< compare table not strictly ascending */
    QZTM6150SIM_TABLE_TOO_LARGE = 0x0404,       /**< no room for the module's copy of the table */
    QZTM6150SIM_ACC_MODE_UNSUPPORTED = 0x0501,  /**< acceleration mode other than 0 (T-curve) */
    QZTM6150SIM_SPEED_NOT_POSITIVE = 0x0502,    /**< SV, DV, MDV or AC zero or negative */
    QZTM6150SIM_START_ABOVE_DRIVE = 0x0503,     /**< SV above DV */
    QZTM6150SIM_DRIVE_ABOVE_MAXIMUM = 0x0504,   /**< DV above MDV */
    QZTM6150SIM_MOVE_MODE_UNSUPPORTED = 0x0601, /**< movement mode other than 0 (relative) */
    QZTM6150SIM_PARAMETERS_NOT_SET = 0x0602,    /**< an axis has no parameters since its reset */
    QZTM6150SIM_AXIS_MOVING = 0x0603,           /**< a selected axis has not finished its move */
    QZTM6150SIM_EXT_MODE_UNSUPPORTED = 0x0701   /**< external mode other than 0, 1 or 14 */
};

/* The state of one axis's move, as QZTM6150SimGetAxisState reads it. */
typedef struct QZTM6150SimAxisState {
    int32_t position;  /* pulses: what register 257 shows now */
    int32_t target;    /* pulses: where the last move was sent, whether or not a limit switch
                          stopped it short; the position when no move ran since the reset (or
                          since register 257 was written) */
    uint32_t moving;   /* 1 while a move runs, else 0 */
    uint32_t at_limit; /* 1 when the last move was stopped by a limit switch, short of its target;
                          else 0 */
} QZTM6150SimAxisState;

/* Reads the state of one axis's move into *state, as a live read of register 257 would. Checks
   its arguments as the library's calls do, returning the first refusal: the board number
   (QZTM6150SIM_BOARD_OUT_OF_RANGE), that it is open (QZTM6150SIM_BOARD_NOT_OPEN), the selection
   of exactly one axis (QZTM6150SIM_AXIS_SELECTION_INVALID, QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE),
   then state (QZTM6150SIM_NULL_ADDRESS). Traced, and counted for fault injection, as any call; a
   refused or failed call leaves *state as it was. */
QZT6150_API uint32_t QZTM6150SimGetAxisState(uint8_t board, uint32_t axis,
                                             QZTM6150SimAxisState* state);

/* Puts the whole module back to its state just after the library loaded, with the settings given:
   every board closed and at its power-on state, every move stopped, no compare table, the call
   counts of fault injection at 0, the module's time at 0 (trace times and moves count from this
   call), the trace file closed and the one the settings name opened. settings holds lines
   NAME=VALUE apart by "\n", with the names and the syntax of the environment variables
   ("QZTM6150_SIM_LIMIT=15000\nQZTM6150_TRACE=run.trace"); a setting not given takes its default,
   not the environment's, so "" is every default. NULL reads the environment again, as at load.
   Returns QZTM6150SIM_SUCCESS, or QZTM6150SIM_SETTINGS_INVALID when a setting could not be read
   (a bad value, a line that is not NAME=VALUE, a name that is no setting's or given twice, a trace
   file that cannot be opened): the problems go to standard error, and every open fails until a
   power-on succeeds. Neither traced nor counted for fault injection. Beside calls from other
   threads it takes every board's lock in turn, so it waits for the calls in progress and calls made
   meanwhile wait for it. */
QZT6150_API uint32_t QZTM6150SimPowerOn(const char* settings);

/* Returns a short text of what status means ("board number above 15"; "success" for 0), and one
   text for any value the module never returns, an injected failure's included. Never NULL; the
   text is static and stays valid. */
QZT6150_API const char* QZTM6150SimStatusText(uint32_t status);

#ifdef __cplusplus
}
#endif

#endif /* QZTM6150_SIM_H */
