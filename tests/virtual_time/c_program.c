/* A C program, with no C++ runtime of its own, that the tests start through the launcher: exits 0
 * when the virtual-time library is loaded into it without bringing a C++ runtime along and its
 * clock is the virtual one, two reads one step (1 us) apart; else it says what it found on
 * standard error and exits 1. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <time.h>

/* Whether a file whose path holds name is mapped into this process. */
static int mapped(const char* name) {
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    while (maps != NULL && !found && fgets(line, sizeof line, maps) != NULL) {
        found = strstr(line, name) != NULL;
    }
    if (maps != NULL) {
        fclose(maps);
    }
    return found;
}

int main(void) {
    struct timespec first;
    struct timespec second;
    clock_gettime(CLOCK_MONOTONIC, &first);
    clock_gettime(CLOCK_MONOTONIC, &second);
    const long long apart_ns =
        (long long)(second.tv_sec - first.tv_sec) * 1000000000LL + (second.tv_nsec - first.tv_nsec);
    const int library = mapped("/libqztm6150-virtual-time.so");
    const int cxx_runtime = mapped("/libstdc++.so");
    if (apart_ns != 1000 || !library || cxx_runtime) {
        fprintf(stderr,
                "reads apart: %lld ns; virtual-time library loaded: %s; C++ runtime loaded: %s\n",
                apart_ns, library ? "yes" : "no", cxx_runtime ? "yes" : "no");
        return 1;
    }
    return 0;
}
