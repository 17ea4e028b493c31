// A program for the virtual-time tests to start: prints its monotonic, real-time, boot-time and
// TAI clocks as SECONDS.NANOSECONDS, a line each, then its arguments, its name first, on one line,
// a space after each, then its environment, one variable a line.
//   clock_child [SECONDS [exec]]
// With SECONDS, it first sleeps that long (with nanosleep); with exec, it then starts itself anew
// through execv, without arguments, to print.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

extern char** environ;

int main(int argc, char** argv) {
    if (argc > 1) {
        const timespec asked{static_cast<time_t>(std::strtoll(argv[1], nullptr, 10)), 0};
        nanosleep(&asked, nullptr);
    }
    if (argc > 2 && std::strcmp(argv[2], "exec") == 0) {
        char* const arguments[] = {argv[0], nullptr};
        execv(argv[0], arguments);
        return 127;
    }
    for (const clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME, CLOCK_BOOTTIME, CLOCK_TAI}) {
        timespec now{};
        clock_gettime(clock, &now);
        std::printf("%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    }
    for (int index = 0; index < argc; ++index) {
        std::printf("%s ", argv[index]);
    }
    std::printf("\n");
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::printf("%s\n", *variable);
    }
    return 0;
}
