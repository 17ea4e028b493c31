// The demo's move in exact rational arithmetic: SV, DV and AC of the demo, 100000 pulses; the loop
// ends long before the deceleration, so only the acceleration and the cruise are needed.
#include "virtual_time_loop_model.h"

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

#include "compare_demo_values.h"
#include "demo_axis_parameters.h"

namespace {

const int64_t kUsPerSecond = 1000000;
const int64_t kReadStepNs = 1000;       // each clock read
const int64_t kSleepNs = 50 * 1000000;  // each sample's sleep

// Whole pulses the move has covered t nanoseconds after its start, during acceleration or cruise.
// t is a whole number of microseconds, as every step of the virtual clock is; in microseconds every
// product below stays within 64 bits, on 32-bit builds too.
int64_t PulsesAt(int64_t t) {
    const int64_t us = t / 1000;
    const int64_t sv = kDemoStartSpeed_pps;
    const int64_t dv = kDemoDriveSpeed_pps;
    const int64_t ac = kDemoAccel_pps2;
    // Acceleration lasts t_a = (DV - SV) / AC seconds.
    if (us * ac < (dv - sv) * kUsPerSecond) {
        // SV t + AC t^2 / 2 with t in us: (2 SV t 10^6 + AC t^2) / (2 10^12)
        return (2 * sv * us * kUsPerSecond + ac * us * us) / (2 * kUsPerSecond * kUsPerSecond);
    }
    // The cruise adds DV (t - t_a) to d_a = (DV^2 - SV^2) / (2 AC), which comes to
    // DV t - (DV - SV)^2 / (2 AC): over the common denominator 2 AC 10^6,
    // 2 AC DV t - (DV - SV)^2 10^6.
    const int64_t num = 2 * ac * dv * us - (dv - sv) * (dv - sv) * kUsPerSecond;
    // The cruise ends d_a short of the target: 2 AC D - (DV^2 - SV^2) over 2 AC.
    EXPECT_LT(num, (2 * ac * kMoveDistance_pulses - (dv * dv - sv * sv)) * kUsPerSecond)
        << "the loop outlasted the cruise, where this model ends";
    return num / (2 * ac * kUsPerSecond);
}

// The compare value once the axis has reached position: the first entry above it, or the last.
int64_t CompareAt(int64_t position) {
    const int64_t above = (position / kCompareTableStep_pulses + 1) * kCompareTableStep_pulses;
    return above < kCompareTableLast_pulses ? above : kCompareTableLast_pulses;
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
