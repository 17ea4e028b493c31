// Console services over the C standard streams, the same on every platform.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

void ConsolePrint(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vwprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

int ConsoleReadChar() {
    return std::getchar();
}

BoardNumberRead ConsoleReadBoardNumber() {
    return ReadBoardNumber(stdin);
}

void ConsoleExit(int status) {
    std::fflush(stdout);
    std::exit(status);
}
