// The launcher's command line, the same on every system.
#include "launcher.h"

#include <cstdarg>
#include <cstdio>

// Hands status back so that a caller can report and return in one statement; format needs no final
// newline.
int launch_failure(int status, const char* format, ...) {
    std::fputs("virtual-time: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    return status;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return launch_failure(kUsageStatus,
                              "no program named; usage: virtual-time PROGRAM [ARGUMENTS...]");
    }
    // argv ends with a null pointer, so the list from argv + 1 does too.
    return launch(argv + 1);
}
