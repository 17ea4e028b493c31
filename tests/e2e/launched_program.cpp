// Started by the launcher's tests through the launcher: prints its arguments after the first, one a
// line, then how far two steady-clock reads lie apart (one read step on the virtual clock), then
// copies its standard input to its standard output, and exits with the status its first argument
// names.
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        std::printf("%s\n", argv[i]);
    }
    const auto first = std::chrono::steady_clock::now();
    const auto second = std::chrono::steady_clock::now();
    std::printf("reads apart: %lld ns\n",
                static_cast<long long>((second - first) / std::chrono::nanoseconds(1)));
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        std::putchar(c);
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
