// A program for the virtual-time tests to start: prints its monotonic and real-time clocks in
// nanoseconds, a line each, then its environment, one variable a line.
#include <cstdio>
#include <ctime>
#include <initializer_list>

extern char** environ;

int main() {
    for (const clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME}) {
        timespec now{};
        clock_gettime(clock, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::printf("%s\n", *variable);
    }
    return 0;
}
