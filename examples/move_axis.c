/* A first program of one's own against the QZT-6150 motion library: opens board 0, moves the X
   axis by a relative distance and prints its position until the move has ended. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 199309L /* nanosleep */
#endif

#include <stdint.h>
#include <stdio.h>

#include <QZTM6150.h>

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

enum {
    BOARD = 0,
    MOVE_PULSES = 10000,
    /* At the start velocity the axis covers 100 pulses a poll, so a position that stays the same
       from one poll to the next means the move has ended. */
    POLL_MS = 100
};

/* Speed parameters of the T curve: velocities in pulses per second, the acceleration in pulses
   per second squared, the acceleration rate (unused by the T curve) in pulses per second cubed. */
enum {
    START_VELOCITY = 1000,
    DRIVE_SPEED = 8000,
    MAXIMUM_DRIVE_SPEED = 800000,
    ACCELERATION = 480000,
    ACCELERATION_RATE = 960000
};

/* Returns whether status is a success; prints the failed call and its status otherwise. */
static int succeeded(const char* call, uint32_t status) {
    if (status != QZT6150_SUCCESS) {
        fprintf(stderr, "%s failed: status 0x%04x\n", call, (unsigned)status);
    }
    return status == QZT6150_SUCCESS;
}

/* Reads the X axis's logical position into *position; returns whether the read succeeded. */
static int read_position(int32_t* position) {
    uint32_t word = 0;
    if (!succeeded("QZT6150MotRdReg",
                   QZT6150MotRdReg(BOARD, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &word))) {
        return 0;
    }
    *position = (int32_t)word;
    return 1;
}

/* Polls the position until it stands still; returns whether every read succeeded. */
static int follow_move(void) {
    int32_t previous = 0;
    int32_t position = 0;
    if (!read_position(&previous)) {
        return 0;
    }
    for (;;) {
        sleep_ms(POLL_MS);
        if (!read_position(&position)) {
            return 0;
        }
        if (position == previous) {
            printf("Move ended: X at %ld\n", (long)position);
            return 1;
        }
        printf("X position %ld\n", (long)position);
        previous = position;
    }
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
