// Cost of the live register reads against the floor of knowing the time at all: one steady-clock
// read. Run with the trace off (QZTM6150_TRACE unset) and a Release build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QZTM6150.h"
#include "demo_values.h"

namespace {

constexpr uint8_t kBoard = 0;
constexpr int32_t kLongMove_pulses = INT32_MAX;  // about 3 simulated days at the demo's DV

// Opens board 0 once, then resets it and starts a long move of X with a compare table of
// table_entries entries (none for 0). Aborts the benchmark run when the module refuses.
void start_long_move(uint32_t table_entries) {
    static const uint32_t open_status = QZT6150MotDevOpen(kBoard);
    std::vector<int32_t> table;
    for (uint32_t i = 1; i <= table_entries; ++i) {
        table.push_back(static_cast<int32_t>(i) * kDemoTableStep_pulses);
    }
    const bool started =
        open_status == 0 && QZT6150MotReset(kBoard) == 0 &&
        QZT6150MotAxisParaSet(kBoard, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE, kDemoStartSpeed_pps,
                              kDemoDriveSpeed_pps, kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                              kDemoAccelRate_pps3) == 0 &&
        (table.empty() ||
         QZT6150BuildCompTable(kBoard, QZT6150_AXIS_X, table.data(), table_entries) == 0) &&
        QZT6150MotPtp(kBoard, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, kLongMove_pulses, 0, 0, 0) ==
            0;
    if (!started) {
        std::abort();
    }
}

void SteadyClockNow(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    }
}
BENCHMARK(SteadyClockNow);

void ReadPositionDuringMove(benchmark::State& state) {
    start_long_move(0);
    uint32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position));
    }
    benchmark::DoNotOptimize(position);
}
BENCHMARK(ReadPositionDuringMove);

// The compare value steps through the table as the move runs; the cost must not grow with the
// table's size.
void ReadCompareValueDuringMove(benchmark::State& state) {
    start_long_move(static_cast<uint32_t>(state.range(0)));
    uint32_t compare = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_COMPARE_VALUE, &compare));
    }
    benchmark::DoNotOptimize(compare);
}
BENCHMARK(ReadCompareValueDuringMove)->Arg(1000)->Arg(1000000);

}  // namespace
