// The virtual clock's rules that are the same on every system, seen through the standard library:
// each read steps the clock by 1 us, a polling loop without sleeps ends, and the reads of several
// threads all count. Run on the virtual clock (tests/virtual_time/CMakeLists.txt).
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

int64_t steady_ns() {
    return steady_clock::now().time_since_epoch() / nanoseconds(1);
}

TEST(VirtualClock, EveryStandardClockReadStepsTheClockByOneMicrosecond) {
    const int64_t before = steady_ns();
    const auto first = system_clock::now();
    const auto second = system_clock::now();
    EXPECT_EQ((second - first) / nanoseconds(1), 1000);
    EXPECT_EQ(steady_ns() - before, 3000);
}

TEST(VirtualClock, PollingLoopWithoutSleepEnds) {
    const auto start = steady_clock::now();
    int reads = 0;
    while (steady_clock::now() - start < std::chrono::milliseconds(10)) {
        ++reads;
    }
    EXPECT_EQ(reads, 9999);  // read k shows start + k us; the 10000th ends the loop
}

TEST(VirtualClock, ReadsFromSeveralThreadsAllCount) {
    constexpr int kThreads = 4;
    constexpr int kReadsEach = 10000;
    const int64_t before = steady_ns();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([] {
            for (int read = 0; read < kReadsEach; ++read) {
                steady_clock::now();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(steady_ns() - before, (kThreads * kReadsEach + 1) * 1000);
}

}  // namespace
