// The console services the demo programs use: wide-character output, byte input, process end.
#pragma once

#include "board_number_reader.h"

// Prints format (wprintf style) with its arguments to standard output and flushes at once, so each
// message appears as it is printed even when standard output is a pipe or a file.
void ConsolePrint(const wchar_t* format, ...);

// Returns the next byte of standard input (0 to 255), or EOF once input has ended.
int ConsoleReadChar();

// Reads one decimal number from standard input the way "%d" does; see ReadBoardNumber.
BoardNumberRead ConsoleReadBoardNumber();

// Ends the process with status; standard output is flushed first.
[[noreturn]] void ConsoleExit(int status);
