// The demo's move in exact rational arithmetic: SV, DV and AC of the demo, 100000 pulses; the loop
// ends long before the deceleration, so only the acceleration and the cruise are needed.
#include "virtual_time_loop_model.h"

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

#include "demo_values.h"

namespace {

__extension__ typedef __int128 Wide;  // the products below pass 64 bits

const int64_t kNsPerSecond = 1000000000;
const int64_t kReadStepNs = 1000;       // each clock read
const int64_t kSleepNs = 50 * 1000000;  // each sample's sleep

// Whole pulses the move has covered t nanoseconds after its start, during acceleration or cruise.
int64_t PulsesAt(int64_t t) {
    // Acceleration lasts t_a = (DV - SV) / AC seconds, covering d_a = SV t_a + AC t_a^2 / 2.
    const Wide taNum = kDemoDriveSpeed_pps - kDemoStartSpeed_pps;  // t_a = taNum / AC seconds
    if (Wide(t) * kDemoAccel_pps2 < taNum * kNsPerSecond) {
        // SV t + AC t^2 / 2 with t in ns: (2 SV t 10^9 + AC t^2) / (2 10^18)
        const Wide num =
            2 * Wide(kDemoStartSpeed_pps) * t * kNsPerSecond + Wide(kDemoAccel_pps2) * t * t;
        return static_cast<int64_t>(num / (2 * Wide(kNsPerSecond) * kNsPerSecond));
    }
    // d_a + DV (t - t_a) over the common denominator 2 AC^2 10^9, with
    // d_a = (2 SV taNum + taNum^2) / (2 AC) and DV (t - t_a) = DV (t AC - taNum 10^9) / (AC 10^9).
    const Wide den = 2 * Wide(kDemoAccel_pps2) * kDemoAccel_pps2 * kNsPerSecond;
    const Wide accelNum = (2 * Wide(kDemoStartSpeed_pps) * taNum * kDemoAccel_pps2 +
                           Wide(kDemoAccel_pps2) * taNum * taNum) *
                          kNsPerSecond;
    const Wide cruiseNum = 2 * Wide(kDemoAccel_pps2) * kDemoDriveSpeed_pps *
                           (Wide(t) * kDemoAccel_pps2 - taNum * kNsPerSecond);
    // The cruise ends d_a short of the target.
    EXPECT_LT(accelNum + cruiseNum, Wide(kDemoMoveDistance_pulses) * den - accelNum)
        << "the loop outlasted the cruise, where this model ends";
    return static_cast<int64_t>((accelNum + cruiseNum) / den);
}

// The compare value once the axis has reached position: the first entry above it, or the last.
int64_t CompareAt(int64_t position) {
    const int64_t above = (position / kDemoTableStep_pulses + 1) * kDemoTableStep_pulses;
    return above < kDemoLastEntry_pulses ? above : kDemoLastEntry_pulses;
}

// "%.6f" of a whole number of microseconds.
std::string TraceTime(int64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(microseconds / 1000000),
                  static_cast<long long>(microseconds % 1000000));
    return text;
}

std::string ReadLine(int64_t simulatedUs, int reg, int64_t word) {
    return TraceTime(simulatedUs) + " QZT6150MotRdReg(0, 1, " + std::to_string(reg) +
           ") = 0x0000 -> " + std::to_string(word);
}

}  // namespace

VirtualTimeLoop VirtualTimeLoopAt(int speed) {
    VirtualTimeLoop loop;
    // Virtual nanoseconds since the module's clock started; the move started with the last set-up
    // call.
    int64_t now = kVirtualTimeSetupCalls * kReadStepNs;
    const int64_t moveStart = now;
    for (;;) {
        now += kReadStepNs;
        const int64_t position = PulsesAt(speed * (now - moveStart));
        loop.traceLines.push_back(ReadLine(speed * now / 1000, 257, position));
        now += kReadStepNs;
        const int64_t compare = CompareAt(PulsesAt(speed * (now - moveStart)));
        loop.traceLines.push_back(ReadLine(speed * now / 1000, 258, compare));
        loop.printed += "Logical Position = " + std::to_string(position) +
                        " \n+ COMP  = " + std::to_string(compare) + "\n";
        now += kSleepNs;
        if (position >= compare) {
            break;
        }
    }
    now += kReadStepNs;
    loop.traceLines.push_back(TraceTime(speed * now / 1000) + " QZT6150MotDevClose(0) = 0x0000");
    return loop;
}
