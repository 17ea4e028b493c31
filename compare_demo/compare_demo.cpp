// CompareDemo: continuous compare on the X axis. Loads a table of 1000 compare positions, starts a
// relative move and prints the logical position and the current compare value every 50 ms.
#include <cstdint>

#include "QZTM6150.h"
#include "compare_demo_values.h"
#include "console.h"
#include "console_sleep.h"
#include "demo_axis_parameters.h"
#include "frame.h"

enum {
    kSampleIntervalMs = 50,
    // Samples in a row at one position, short of the compare value, after which the axis counts as
    // standing: the move never started or stopped early, as at a limit switch.
    kStandingSamples = 20
};

// Events enabled on the X axis.
enum { kEvent1 = 0x10, kEventNone = 0 };

static const uint32_t kReg534SetBit7 = 0x80;
static const uint32_t kReg532ClearBit0 = 0xFFFE;  // also clears bits 16 to 31
static const uint32_t kReg532ClearBit5 = 0xFFDF;  // also clears bits 16 to 31

// Lasts the whole run: the library is handed its address.
static int32_t compareTable[kCompareTableEntries];

// The banner's lines stay one to a printed line, however wide.
// clang-format off
static void PrintBanner() {
    ConsolePrint(L"  ***********************************************************\n");
    ConsolePrint(L"  * QZT-6150 demo program for X axis continue compare.      *\n");
    ConsolePrint(L"  *                                                         *\n");
    ConsolePrint(L"  * Acceleration Mode        : T Curve Mode                 *\n");
    ConsolePrint(L"  * Movement Mode            : Relative Mode                *\n");
    ConsolePrint(L"  * MDV(Maximum Drive Speed) : %7d                      *\n", kDemoMaxDriveSpeed_pps);
    ConsolePrint(L"  * SV(Start Velocity)       : %7d                      *\n", kDemoStartSpeed_pps);
    ConsolePrint(L"  * DV(Drive Speed)          : %7d                      *\n", kDemoDriveSpeed_pps);
    ConsolePrint(L"  * AC(Acceleration Speed)   : %7d                      *\n", kDemoAccel_pps2);
    ConsolePrint(L"  * AK(Acceleration Rate)    : %7d                      *\n", kDemoAccelRate_pps3);
    ConsolePrint(L"  ***********************************************************\n");
}
// clang-format on

// One set-up step: a failure is reported and waited for. Returns whether the call succeeded.
static bool SetupStepSucceeded(uint32_t status) {
    if (status == QZT6150_SUCCESS) {
        return true;
    }
    ReportFail(status);
    WaitForEnter();
    return false;
}

// Reads register reg of the X axis and writes it back with the word ANDed with keepMask and ORed
// with setMask; a failed read leaves the word 0.
static void AdjustRegister(uint8_t board, uint32_t reg, uint32_t keepMask, uint32_t setMask) {
    uint32_t word = 0;
    SetupStepSucceeded(QZT6150MotRdReg(board, QZT6150_AXIS_X, reg, &word));
    SetupStepSucceeded(QZT6150MotWrReg(board, QZT6150_AXIS_X, reg, (word & keepMask) | setMask));
}

static void SetUpAxis(uint8_t board) {
    if (SetupStepSucceeded(QZT6150MotReset(board))) {
        ConsolePrint(L"Device Reset OK!\n");
    }
    AdjustRegister(board, QZT6150_REG_534, UINT32_MAX, kReg534SetBit7);
    AdjustRegister(board, QZT6150_REG_532, kReg532ClearBit0, 0);
    AdjustRegister(board, QZT6150_REG_532, kReg532ClearBit5, 0);
    SetupStepSucceeded(
        QZT6150MotEnableEvent(board, QZT6150_AXIS_X, kEvent1, kEventNone, kEventNone, kEventNone));
    for (int i = 0; i < kCompareTableEntries; ++i) {
        compareTable[i] = kCompareTableStep_pulses * (i + 1);
    }
    SetupStepSucceeded(
        QZT6150BuildCompTable(board, QZT6150_AXIS_X, compareTable, kCompareTableEntries));
    SetupStepSucceeded(QZT6150MotAxisParaSet(
        board, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE, kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
        kDemoMaxDriveSpeed_pps, kDemoAccel_pps2, kDemoAccelRate_pps3));
    if (SetupStepSucceeded(QZT6150MotPtp(board, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE,
                                         kMoveDistance_pulses, 0, 0, 0))) {
        ConsolePrint(L"Moving.......\n");
    }
}

// Reads register reg of the X axis into word; a failure is reported without a wait and leaves the
// word as it was.
static void ReadSample(uint8_t board, uint32_t reg, uint32_t* word) {
    const uint32_t status = QZT6150MotRdReg(board, QZT6150_AXIS_X, reg, word);
    if (status != QZT6150_SUCCESS) {
        ReportFail(status);
    }
}

// Samples the move until the position is no longer below the compare value (compared unsigned),
// or until the axis stands short of it.
static void MonitorMove(uint8_t board) {
    uint32_t position = 0;
    uint32_t compare = 0;
    uint32_t previousPosition = 0;
    int samplesAtPosition = 0;
    for (;;) {
        ReadSample(board, QZT6150_REG_LOGICAL_POSITION, &position);
        ReadSample(board, QZT6150_REG_COMPARE_VALUE, &compare);
        ConsolePrint(L"Logical Position = %ld \n", (long)(int32_t)position);
        ConsolePrint(L"+ COMP  = %ld\n", (long)(int32_t)compare);
        ConsoleSleepMs(kSampleIntervalMs);
        if (position >= compare) {
            return;
        }
        samplesAtPosition =
            samplesAtPosition > 0 && position == previousPosition ? samplesAtPosition + 1 : 1;
        previousPosition = position;
        if (samplesAtPosition >= kStandingSamples) {
            ConsolePrint(L"\n Axis is not moving, monitoring stopped.\n");
            MarkRunFailed();
            return;
        }
    }
}

int main() {
    PrintBanner();
    const uint8_t board = PromptBoardId();
    OpenBoardOrExit(board);
    SetUpAxis(board);
    MonitorMove(board);
    CloseBoardAndQuit(board, L"\n\n Program Fail 0x%04x");
}
