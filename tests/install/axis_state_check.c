/* A program of one's own against the installed simulated module, checking what
   QZTM6150SimGetAxisState tells of a move: the state before any move, while one runs, at its end on
   its target, and at a limit switch, and each refusal. Run with QZTM6150_SIM_LIMIT=LIMIT_PULSES,
   best under virtual time; prints every failed check and exits 1 if there is any. */
#define _POSIX_C_SOURCE 199309L /* nanosleep */

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <QZTM6150.h>
#include <QZTM6150Sim.h>

enum {
    BOARD = 0,
    CLOSED_BOARD = 1, /* neither installed nor opened */
    LIMIT_PULSES = 15000,
    FIRST_MOVE_PULSES = 10000, /* ends on its target, inside the switches */
    POLL_MS = 10
};

static int failures = 0;

static void check(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "axis_state_check: FAILED: %s\n", what);
        ++failures;
    }
}

static void check_status(uint32_t status, uint32_t expected, const char* what) {
    if (status != expected) {
        fprintf(stderr, "axis_state_check: FAILED: %s: status 0x%04x (%s), not 0x%04x (%s)\n", what,
                (unsigned)status, QZTM6150SimStatusText(status), (unsigned)expected,
                QZTM6150SimStatusText(expected));
        ++failures;
    }
}

static void sleep_ms(unsigned milliseconds) {
    struct timespec duration;
    duration.tv_sec = milliseconds / 1000;
    duration.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    nanosleep(&duration, NULL);
}

static QZTM6150SimAxisState x_state(void) {
    QZTM6150SimAxisState state = {-1, -1, 2, 2};
    check_status(QZTM6150SimGetAxisState(BOARD, QZT6150_AXIS_X, &state), QZTM6150SIM_SUCCESS,
                 "state of X");
    return state;
}

/* Starts a move of X by distance from start and polls its state until it ends: every state on
   the way says moving, towards start + distance, not at a limit, with the position between start
   and where the move ends. Returns the state after the move and how many polls saw it moving. */
static QZTM6150SimAxisState wait_for_move(int32_t start, int32_t distance, int32_t end,
                                          int* polls_moving) {
    QZTM6150SimAxisState state;
    check_status(QZT6150MotPtp(BOARD, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, distance, 0, 0, 0),
                 QZTM6150SIM_SUCCESS, "move of X");
    *polls_moving = 0;
    for (state = x_state(); state.moving; state = x_state()) {
        ++*polls_moving;
        check(state.moving == 1, "moving is 1 while the move runs");
        check(state.target == start + distance, "target while moving is where the move goes");
        check(state.at_limit == 0, "not at a limit while moving");
        check(state.position >= start && state.position < end,
              "position while moving lies between the start and the end");
        if (*polls_moving > 100000) {
            check(0, "the move ends");
            break;
        }
        sleep_ms(POLL_MS);
    }
    check(state.moving == 0, "moving is 0 after the move");
    return state;
}

static void check_refused(uint8_t board, uint32_t axis, int null_state, uint32_t expected,
                          const char* what) {
    QZTM6150SimAxisState state = {-1, -1, 2, 2};
    check_status(QZTM6150SimGetAxisState(board, axis, null_state ? NULL : &state), expected, what);
    check(state.position == -1 && state.target == -1 && state.moving == 2 && state.at_limit == 2,
          "a refused call leaves the state as it was");
}

int main(void) {
    QZTM6150SimAxisState state;
    int polls_moving = 0;
    check_status(QZT6150MotDevOpen(BOARD), QZTM6150SIM_SUCCESS, "open");
    check_status(QZT6150MotAxisParaSet(BOARD, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE, 1000, 8000,
                                       800000, 480000, 960000),
                 QZTM6150SIM_SUCCESS, "speed parameters");

    state = x_state();
    check(state.position == 0 && state.target == 0 && state.moving == 0 && state.at_limit == 0,
          "before any move X stands at 0, its target 0");

    state = wait_for_move(0, FIRST_MOVE_PULSES, FIRST_MOVE_PULSES, &polls_moving);
    check(polls_moving > 1, "the move is seen moving");
    check(state.position == FIRST_MOVE_PULSES && state.target == FIRST_MOVE_PULSES,
          "the move ends on its target");
    check(state.at_limit == 0, "a move that ends on its target is not at a limit");

    /* Sent past the switch at +LIMIT_PULSES: it stops there, short of its target. */
    state = wait_for_move(FIRST_MOVE_PULSES, FIRST_MOVE_PULSES, LIMIT_PULSES, &polls_moving);
    check(polls_moving > 1, "the move to the switch is seen moving");
    check(state.position == LIMIT_PULSES, "the move stops on the limit switch");
    check(state.target == 2 * FIRST_MOVE_PULSES, "the target stays where the move was sent");
    check(state.at_limit == 1, "at_limit is 1 after a stop at the switch");

    check_refused(QZT6150_BOARD_MAX + 1, QZT6150_AXIS_X, 0, QZTM6150SIM_BOARD_OUT_OF_RANGE,
                  "board above 15");
    check_refused(QZT6150_BOARD_MAX + 1, 0, 1, QZTM6150SIM_BOARD_OUT_OF_RANGE,
                  "board above 15 first");
    check_refused(CLOSED_BOARD, QZT6150_AXIS_X, 0, QZTM6150SIM_BOARD_NOT_OPEN, "board not open");
    check_refused(BOARD, 0, 0, QZTM6150SIM_AXIS_SELECTION_INVALID, "no axis");
    check_refused(BOARD, QZT6150_AXIS_ALL + 1, 0, QZTM6150SIM_AXIS_SELECTION_INVALID,
                  "axis selection above 15");
    check_refused(BOARD, QZT6150_AXIS_X | QZT6150_AXIS_Y, 0, QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE,
                  "two axes");
    check_refused(BOARD, QZT6150_AXIS_X, 1, QZTM6150SIM_NULL_ADDRESS, "null state");

    check_status(QZT6150MotDevClose(BOARD), QZTM6150SIM_SUCCESS, "close");
    check_refused(BOARD, QZT6150_AXIS_X, 0, QZTM6150SIM_BOARD_NOT_OPEN, "board closed");

    if (failures == 0) {
        printf("axis_state_check: every check passed\n");
    }
    return failures == 0 ? 0 : 1;
}
