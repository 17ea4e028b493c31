// The launcher's command line, the same on every system.
#include "launcher.h"

#include <cstdio>

int launch_failure(const std::string& message, int status) {
    std::fprintf(stderr, "virtual-time: %s\n", message.c_str());
    return status;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return launch_failure("no program named; usage: virtual-time PROGRAM [ARGUMENTS...]",
                              kUsageStatus);
    }
    return launch(argv + 1);
}
