// The shared console steps over the console layer and the motion library.
#include "frame.h"

#include "QZTM6150.h"
#include "console.h"

// Set by every failure line and by MarkRunFailed; decides the exit status at the end.
static bool runFailed = false;

uint8_t PromptBoardId() {
    ConsolePrint(L" If you use servo motor, Please make sure that the Servo is on!\n");
    ConsolePrint(L" Please input BoardID (the range is from 0 to 15)\n");
    for (;;) {
        const BoardNumberRead read = ConsoleReadBoardNumber();
        if (read.outcome == kBoardNumberInputEnded) {
            ConsolePrint(L"\n Input ended before a BoardID was entered.\n");
            ConsoleExit(kExitInputEnded);
        }
        // Normally the line end; at the end of input the number read still counts.
        ConsoleReadChar();
        if (read.outcome == kBoardNumberRead && read.value >= 0 &&
            read.value <= QZT6150_BOARD_MAX) {
            return (uint8_t)read.value;
        }
        ConsolePrint(L"BoardID out of range, please enter a correct one!\n");
    }
}

void OpenBoardOrExit(uint8_t board) {
    const uint32_t status = QZT6150MotDevOpen(board);
    if (status == QZT6150_SUCCESS) {
        ConsolePrint(L"Device open success!\n");
        return;
    }
    ReportFail(status);
    // "exsit" is the product's own spelling, kept as it prints it; expected files rely on it.
    ConsolePrint(L"\n Board %d doesn't exsit !", (int)board);
    ConsolePrint(L"\n Press enter to exit....");
    WaitForEnter();
    ConsoleExit(kExitOpenFailed);
}

void PrintFailureLine(const wchar_t* failFormat, uint32_t status) {
    ConsolePrint(failFormat, (unsigned int)status);
    MarkRunFailed();
}

void ReportFail(uint32_t status) {
    PrintFailureLine(L"\n\n Program Fail 0x%04x", status);
}

void MarkRunFailed() {
    runFailed = true;
}

void WaitForEnter() {
    ConsoleReadChar();
}

void CloseBoardAndQuit(uint8_t board, const wchar_t* closeFailFormat) {
    const uint32_t status = QZT6150MotDevClose(board);
    if (status == QZT6150_SUCCESS) {
        ConsolePrint(L"\nDevice closed!\n");
    } else {
        PrintFailureLine(closeFailFormat, status);
    }
    ConsolePrint(L"\n Press enter to quit.\n");
    WaitForEnter();
    ConsoleExit(runFailed ? kExitStepFailed : kExitSuccess);
}
