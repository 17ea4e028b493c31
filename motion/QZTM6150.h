/* The QZT-6150 motion library: the operations the demo programs call and the codes they pass. */
#ifndef QZTM6150_H
#define QZTM6150_H

#include <stdint.h>

/* Windows binds the library through its import library; elsewhere only the library's own build
   needs to mark what it exports. */
#if defined(_WIN32)
#if defined(QZTM6150_BUILDING_LIBRARY)
#define QZT6150_API __declspec(dllexport)
#else
#define QZT6150_API __declspec(dllimport)
#endif
#else
#define QZT6150_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Board numbers run from 0 to QZT6150_BOARD_MAX. */
enum { QZT6150_BOARD_MAX = 15 };

/* Axis selections: a bit mask, bit 0 X, bit 1 Y, bit 2 Z, bit 3 U. */
enum {
    QZT6150_AXIS_X = 0x1,
    QZT6150_AXIS_Y = 0x2,
    QZT6150_AXIS_Z = 0x4,
    QZT6150_AXIS_U = 0x8,
    QZT6150_AXIS_ALL = 0xF
};

/* Register numbers, per axis. */
enum {
    QZT6150_REG_LOGICAL_POSITION = 257, /* pulses; written only while the axis stands */
    QZT6150_REG_COMPARE_VALUE = 258,    /* pulses; the current continuous-compare entry */
    QZT6150_REG_532 = 532,              /* 32-bit word of mode bits */
    QZT6150_REG_534 = 534               /* 32-bit word of mode bits */
};

/* Acceleration modes of QZT6150MotAxisParaSet. */
enum { QZT6150_ACC_T_CURVE = 0 };

/* Movement modes of QZT6150MotPtp. */
enum { QZT6150_MOVE_RELATIVE = 0 };

/* External modes of QZT6150MotExtMode. */
enum {
    QZT6150_EXT_MODE_OFF = 0,
    JOGSelfAxis = 1,         /* external jog on the axis itself */
    HandWheelFrom_ZAxis = 14 /* hand wheel taken from the Z axis */
};

/* Every operation returns a status: 0 is success, any other value a failure code. */
enum { QZT6150_SUCCESS = 0 };

QZT6150_API uint32_t QZT6150MotDevOpen(uint8_t board);
QZT6150_API uint32_t QZT6150MotDevClose(uint8_t board);
QZT6150_API uint32_t QZT6150MotReset(uint8_t board);
QZT6150_API uint32_t QZT6150MotRdReg(uint8_t board, uint32_t axis, uint32_t reg, uint32_t* value);
QZT6150_API uint32_t QZT6150MotWrReg(uint8_t board, uint32_t axis, uint32_t reg, uint32_t value);
QZT6150_API uint32_t QZT6150MotEnableEvent(uint8_t board, uint32_t axis, uint32_t event1,
                                           uint32_t event2, uint32_t event3, uint32_t event4);
QZT6150_API uint32_t QZT6150BuildCompTable(uint8_t board, uint32_t axis, const int32_t* table,
                                           uint32_t count);
QZT6150_API uint32_t QZT6150MotAxisParaSet(uint8_t board, uint32_t axis, uint32_t accMode,
                                           int32_t sv, int32_t dv, int32_t mdv, int32_t ac,
                                           int32_t ak);
QZT6150_API uint32_t QZT6150MotPtp(uint8_t board, uint32_t axis, uint32_t moveMode, int32_t x,
                                   int32_t y, int32_t z, int32_t u);
QZT6150_API uint32_t QZT6150MotExtMode(uint8_t board, uint32_t axis, uint32_t mode, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* QZTM6150_H */
