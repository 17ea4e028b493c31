/* A first program of one's own against the simulated QZT-6150 module: opens board 0, moves the X
   axis by a relative distance and prints its position until the move has ended. QZTM6150Sim.h
   tells when that is, and what a failure's status means; a card's library has neither. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif

#include <stdint.h>
#include <stdio.h>

#include <QZTM6150.h>
#include <QZTM6150Sim.h>

#if defined(_WIN32)
#include <windows.h>
static void sleep_ms(unsigned milliseconds) {
    Sleep(milliseconds);
}
#else
#include <time.h>
static void sleep_ms(unsigned milliseconds) {
    struct timespec duration;
    duration.tv_sec = milliseconds / 1000;
    duration.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    nanosleep(&duration, NULL);
}
#endif

enum { BOARD = 0, MOVE_PULSES = 10000, POLL_MS = 100 };

/* Speed parameters of the T curve: velocities in pulses per second, the acceleration in pulses
   per second squared, the acceleration rate (unused by the T curve) in pulses per second cubed. */
enum {
    START_VELOCITY = 1000,
    DRIVE_SPEED = 8000,
    MAXIMUM_DRIVE_SPEED = 800000,
    ACCELERATION = 480000,
    ACCELERATION_RATE = 960000
};

/* Returns whether status is a success; prints the failed call, its status and what that means
   otherwise. */
static int succeeded(const char* call, uint32_t status) {
    if (status != QZT6150_SUCCESS) {
        fprintf(stderr, "%s failed: status 0x%04x (%s)\n", call, (unsigned)status,
                QZTM6150SimStatusText(status));
    }
    return status == QZT6150_SUCCESS;
}

/* Prints the X axis's position every POLL_MS until its move has ended, then where it ended;
   returns whether every call succeeded. */
static int follow_move(void) {
    QZTM6150SimAxisState state;
    for (;;) {
        sleep_ms(POLL_MS);
        if (!succeeded("QZTM6150SimGetAxisState",
                       QZTM6150SimGetAxisState(BOARD, QZT6150_AXIS_X, &state))) {
            return 0;
        }
        if (!state.moving) {
            break;
        }
        printf("X position %ld\n", (long)state.position);
    }
    if (state.at_limit) {
        printf("Move stopped by a limit switch: X at %ld, short of %ld\n", (long)state.position,
               (long)state.target);
    } else {
        printf("Move ended: X at %ld\n", (long)state.position);
    }
    return 1;
}

int main(void) {
    int ok;
    if (!succeeded("QZT6150MotDevOpen", QZT6150MotDevOpen(BOARD))) {
        return 1;
    }
    ok = succeeded("QZT6150MotAxisParaSet",
                   QZT6150MotAxisParaSet(BOARD, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE, START_VELOCITY,
                                         DRIVE_SPEED, MAXIMUM_DRIVE_SPEED, ACCELERATION,
                                         ACCELERATION_RATE)) &&
         succeeded("QZT6150MotPtp", QZT6150MotPtp(BOARD, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE,
                                                  MOVE_PULSES, 0, 0, 0));
    if (ok) {
        printf("Moving X by %d pulses\n", MOVE_PULSES);
        ok = follow_move();
    }
    ok = succeeded("QZT6150MotDevClose", QZT6150MotDevClose(BOARD)) && ok;
    return ok ? 0 : 1;
}
