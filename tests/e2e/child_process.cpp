// The reading loops of ChildProcess, the same on every platform.
#include "child_process.h"

#include <chrono>

const char kErrorIntoOutput[] = "&1";
const char kErrorClosed[] = "&-";

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any run of the demos at the test speed; only a program hung on input misses it.
const std::chrono::seconds kReadDeadline(20);
const int kPollMs = 50;

int RemainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool ChildProcess::ReadUntil(const std::string& text) {
    const Clock::time_point end = Clock::now() + kReadDeadline;
    while (output_.find(text) == std::string::npos) {
        if (outputEnded_ || Clock::now() >= end) {
            return false;
        }
        outputEnded_ = !ReadSome(kPollMs);
    }
    return true;
}

void ChildProcess::ReadFor(int milliseconds) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!outputEnded_ && RemainingMs(end) > 0) {
        outputEnded_ = !ReadSome(RemainingMs(end));
    }
}

int ChildProcess::Wait() {
    const Clock::time_point end = Clock::now() + kReadDeadline;
    while (!outputEnded_ && Clock::now() < end) {
        outputEnded_ = !ReadSome(kPollMs);
    }
    return outputEnded_ ? WaitForExit() : -1;
}
