// Cost of the live register reads against the floor of knowing the time at all, one steady-clock
// read, and against the least a read of the position can do. Run with the trace off
// (QZTM6150_TRACE unset) and an optimised build (make's RelWithDebInfo).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "QZTM6150.h"
#include "compare_demo_values.h"
#include "demo_axis_parameters.h"
#include "edges/sim_clock.h"
#include "model/axis_move.h"
#include "module/board.h"

namespace {

constexpr uint8_t kBoard = 0;
constexpr int32_t kLongMove_pulses = INT32_MAX;  // about 3 simulated days at the demo's DV

// Opens board 0 once, then resets it and starts a long move of X with a compare table of
// table_entries entries (none for 0). Aborts the benchmark run when the module refuses.
void start_long_move(uint32_t table_entries) {
    static const uint32_t open_status = QZT6150MotDevOpen(kBoard);
    std::vector<int32_t> table;
    for (uint32_t i = 1; i <= table_entries; ++i) {
        table.push_back(static_cast<int32_t>(i) * kCompareTableStep_pulses);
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

// The least a read of 257 does, as one plain function with no module around it: the argument
// checks, one clock read and the closed-form position of the module's own model, against which the
// module's read is measured.
[[gnu::noinline]] uint32_t read_position_bare(const qztsim::SimClock& clock,
                                              const qztsim::AxisMove& move, uint8_t board,
                                              uint32_t axes, uint32_t reg, uint32_t* value) {
    if (board >= qztsim::kBoardCount || axes == 0 || axes > QZT6150_AXIS_ALL ||
        (axes & (axes - 1)) != 0 || reg != QZT6150_REG_LOGICAL_POSITION || value == nullptr) {
        return 1;
    }
    const int64_t position = qztsim::axis_move_position_at(move, clock.now_s());
    if (position != static_cast<int32_t>(position)) {
        return 2;
    }
    *value = static_cast<uint32_t>(position);
    return 0;
}

void ReadPositionBare(benchmark::State& state) {
    const qztsim::SimClock clock(1);
    const qztsim::SpeedParameters demo{kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                       kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                                       kDemoAccelRate_pps3};
    const qztsim::AxisMove move =
        qztsim::axis_move_start(0, kLongMove_pulses, demo, clock.now_s(), std::nullopt);
    uint32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_position_bare(clock, move, kBoard, QZT6150_AXIS_X,
                                                    QZT6150_REG_LOGICAL_POSITION, &position));
    }
    benchmark::DoNotOptimize(position);
}
BENCHMARK(ReadPositionBare);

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
