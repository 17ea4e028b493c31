// A program that powers the module on with the settings its standard input holds, whole, then
// opens board 0 twice, printing each call's status in hex, one a line. Exits with 0.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"

namespace {

// Printed at once, so that it stands after what the library wrote to standard error in the call.
void print_status(uint32_t status) {
    std::printf("0x%04x\n", static_cast<unsigned>(status));
    std::fflush(stdout);
}

}  // namespace

int main() {
    const std::string settings{std::istreambuf_iterator<char>(std::cin),
                               std::istreambuf_iterator<char>()};
    print_status(QZTM6150SimPowerOn(settings.c_str()));
    print_status(QZT6150MotDevOpen(0));
    print_status(QZT6150MotDevOpen(0));
    return 0;
}
