// ConsoleSleepMs on Windows.
#include "console_sleep.h"

#include <windows.h>

void ConsoleSleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}
