// The console steps both demo programs share: board prompt, open, failure lines, key-press waits,
// close and end.
#pragma once

#include <cstdint>

// Exit statuses of a demo program.
enum FrameExitStatus {
    kExitSuccess = 0,     // every library call succeeded and the program's sequence ran as meant
    kExitOpenFailed = 1,  // the board could not be opened; nothing else was touched
    kExitStepFailed = 2,  // a call after the open failed, or the program marked its run failed
    kExitInputEnded = 3   // input ended before a board number was accepted; nothing was opened
};

// Prints the servo reminder and the board prompt, then reads numbers until one from 0 to 15
// arrives and returns it. Each read takes one number and one more character. Ends the program
// with kExitInputEnded when input ends first.
uint8_t PromptBoardId();

// Opens board and returns; when the open fails, prints why, waits for a key press and ends the
// program with kExitOpenFailed, closing nothing.
void OpenBoardOrExit(uint8_t board);

// Prints failFormat with status (the one "%04x" it holds), a program's own failure line, and
// marks the run failed.
void PrintFailureLine(const wchar_t* failFormat, uint32_t status);

// Prints the common failure line, " Program Fail 0x....", for status and marks the run failed.
// Neither waits nor stops.
void ReportFail(uint32_t status);

// Marks the run failed without printing: for a program whose sequence did not end as meant.
void MarkRunFailed();

// Consumes one character of input; returns at once when input has ended.
void WaitForEnter();

// Closes board, prints closeFailFormat with the status when that fails, waits for the last key
// press and ends the program: kExitStepFailed when the run was marked failed, else kExitSuccess.
[[noreturn]] void CloseBoardAndQuit(uint8_t board, const wchar_t* closeFailFormat);
