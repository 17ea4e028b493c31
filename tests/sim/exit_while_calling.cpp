// A thread that goes on calling the library, traced, while the process exits: it must go on
// getting right results until the process ends, which ends with main's status. Linux only: the
// check runs from an exit handler registered before the library loads, so that it runs after
// every static destructor, the library's included.
#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "QZTM6150.h"

namespace {

constexpr uint8_t kBoard = 0;
constexpr int32_t kTable[] = {100, 200, 300};  // X stands at 0: the compare value stays 100
constexpr long kCallsEachTime = 1000;
constexpr auto kWaitBound = std::chrono::seconds(20);

std::atomic<long> calls{0};
std::atomic<bool> wrong{false};

void call_until_the_process_ends() {
    for (;;) {
        uint32_t compare = 0;
        if (QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_COMPARE_VALUE, &compare) != 0 ||
            compare != static_cast<uint32_t>(kTable[0])) {
            wrong = true;
        }
        ++calls;
    }
}

// Waits, with a generous bound, until the thread has made count more calls; returns whether it has.
bool wait_for_calls(long count) {
    const long target = calls + count;
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (calls < target) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The last exit handler to run: the library's statics are gone by now, if they ever go.
void check_calls_after_the_destructors(void*) {
    if (!wait_for_calls(kCallsEachTime) || wrong) {
        std::fputs("the calls made while the process exits went wrong\n", stderr);
        _exit(1);
    }
}

// Registered for no shared object (atexit would tie it to the executable's, whose handlers run
// with its destructors, before the library's), so it runs when the exit reaches it: last.
void register_before_the_library_loads(int, char**, char**) {
    abi::__cxa_atexit(check_calls_after_the_destructors, nullptr, nullptr);
}

// The executable's pre-initialisers run before any shared library's initialisers.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const preinit)(int, char**, char**) = register_before_the_library_loads;

}  // namespace

int main() {
    if (QZT6150MotDevOpen(kBoard) != 0 ||
        QZT6150BuildCompTable(kBoard, QZT6150_AXIS_X, kTable, 3) != 0) {
        std::fputs("board 0 did not open with its table\n", stderr);
        return 1;
    }
    std::thread(call_until_the_process_ends).detach();
    if (!wait_for_calls(kCallsEachTime)) {
        std::fputs("the calling thread made no calls\n", stderr);
        return 1;
    }
    return 0;
}
