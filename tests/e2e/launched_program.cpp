// Started by the launcher's tests through the launcher: prints its arguments after the first, one a
// line, in UTF-8, then how far two steady-clock reads lie apart (one read step on the virtual
// clock), then copies its standard input to its standard output, writes the value of
// LAUNCHED_PROGRAM_ERROR to its standard error when that is set, and exits with the status its
// first argument names.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_arguments.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        std::printf("%s\n", arguments[i].c_str());
    }
    const auto first = std::chrono::steady_clock::now();
    const auto second = std::chrono::steady_clock::now();
    std::printf("reads apart: %lld ns\n",
                static_cast<long long>((second - first) / std::chrono::nanoseconds(1)));
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        std::putchar(c);
    }
    if (const char* error = std::getenv("LAUNCHED_PROGRAM_ERROR")) {
        std::fprintf(stderr, "%s\n", error);
    }
    return arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 0;
}
