// ExtModeDemo: the external modes of the X axis. Hand wheel from the Z axis, then the axis's own
// jog mode, then external mode off, the user pressing Enter between the changes.
#include <cstdint>

#include "QZTM6150.h"
#include "console.h"
#include "demo_axis_parameters.h"
#include "frame.h"

// The last argument of every external-mode call.
enum { kExtModeValue = 1000 };

static void PrintBanner() {
    ConsolePrint(L" QZT-6150 demo program for X-Axis external mode function.\n");
    ConsolePrint(L" MDV(Maximum Drive Speed) : %7d\n", kDemoMaxDriveSpeed_pps);
    ConsolePrint(L" SV(Start Velocity)       : %7d\n", kDemoStartSpeed_pps);
    ConsolePrint(L" DV(Drive Speed)          : %7d\n", kDemoDriveSpeed_pps);
    ConsolePrint(L" AC(Acceleration Speed)   : %7d\n", kDemoAccel_pps2);
    ConsolePrint(L" AK(Acceleration Rate)    : %7d\n", kDemoAccelRate_pps3);
}

// Asks for external mode on the X axis; prints doneMessage when it is set, the mode failure line
// when it is refused. Never waits.
static void SetExtMode(uint8_t board, uint32_t mode, const wchar_t* doneMessage) {
    const uint32_t status = QZT6150MotExtMode(board, QZT6150_AXIS_X, mode, kExtModeValue);
    if (status == QZT6150_SUCCESS) {
        ConsolePrint(doneMessage);
    } else {
        PrintFailureLine(L"\n\n External mode setting fail. 0x%04x", status);
    }
}

int main() {
    PrintBanner();
    const uint8_t board = PromptBoardId();
    OpenBoardOrExit(board);
    const uint32_t status = QZT6150MotAxisParaSet(
        board, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE, kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
        kDemoMaxDriveSpeed_pps, kDemoAccel_pps2, kDemoAccelRate_pps3);
    if (status == QZT6150_SUCCESS) {
        ConsolePrint(L"Setting parameter......\n");
    } else {
        ReportFail(status);
    }
    SetExtMode(board, HandWheelFrom_ZAxis, L"External mode set to HandWheelFrom_ZAxis mode\n");
    ConsolePrint(L"\n Press enter to set to external Jog mode.\n");
    WaitForEnter();
    SetExtMode(board, JOGSelfAxis, L"External mode set to JOGSelfAxis mode\n");
    ConsolePrint(L"\n press enter to disable jog mode\n");
    WaitForEnter();
    SetExtMode(board, QZT6150_EXT_MODE_OFF, L"External Mode disabled\n");
    CloseBoardAndQuit(board, L"\n\n Program fail. 0x%04x");
}
