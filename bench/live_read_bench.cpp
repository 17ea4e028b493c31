// Cost of the live register reads against the floor of knowing the time at all, one steady-clock
// read, and against the least a read of the position can do, alone and under a board's lock; and
// reads from threads on boards of their own against reads from one. Run with the trace off
// (QZTM6150_TRACE unset), boards 0 to 7 installed and an optimised build (make's RelWithDebInfo).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"
#include "compare_demo_values.h"
#include "demo_axis_parameters.h"
#include "edges/sim_clock.h"
#include "model/axis_move.h"
#include "module/board.h"

namespace {

constexpr uint8_t kBoard = 0;

// Every figure is taken in a process that has started a thread, as a program calling the module
// from several has: until then the C library takes its locks without the bus lock, which would
// flatter the single-threaded reads beside the threaded ones.
const bool thread_started = [] {
    std::thread([] {}).join();
    return true;
}();
constexpr int32_t kLongMove_pulses = INT32_MAX;  // about 3 simulated days at the demo's DV

// Opens the board unless it is open, then resets it and starts a long move of X with a compare
// table of table_entries entries (none for 0). Returns whether the module took every call.
bool start_long_move(uint8_t board, uint32_t table_entries) {
    const uint32_t opened = QZT6150MotDevOpen(board);
    std::vector<int32_t> table;
    for (uint32_t i = 1; i <= table_entries; ++i) {
        table.push_back(static_cast<int32_t>(i) * kCompareTableStep_pulses);
    }
    return (opened == QZTM6150SIM_SUCCESS || opened == QZTM6150SIM_BOARD_ALREADY_OPEN) &&
           QZT6150MotReset(board) == 0 &&
           QZT6150MotAxisParaSet(board, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE, kDemoStartSpeed_pps,
                                 kDemoDriveSpeed_pps, kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                                 kDemoAccelRate_pps3) == 0 &&
           (table.empty() ||
            QZT6150BuildCompTable(board, QZT6150_AXIS_X, table.data(), table_entries) == 0) &&
           QZT6150MotPtp(board, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, kLongMove_pulses, 0, 0, 0) ==
               0;
}

// start_long_move on board 0, which is installed by default; aborts the run when it fails.
void start_long_move_on_board_0(uint32_t table_entries) {
    if (!start_long_move(kBoard, table_entries)) {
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
    start_long_move_on_board_0(0);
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

// A lock that does nothing, for the bare read alone.
struct NoLock {
    void lock() {}
    void unlock() {}
};

// The bare read alone, and under an uncontended lock of a board: the floor of a read that may be
// called from several threads, against which the module's read is measured.
template <typename Lock>
void ReadPositionBare(benchmark::State& state) {
    const qztsim::SimClock clock(1);
    const qztsim::SpeedParameters demo{kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                       kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                                       kDemoAccelRate_pps3};
    const qztsim::AxisMove move =
        qztsim::axis_move_start(0, kLongMove_pulses, demo, clock.now_s(), std::nullopt);
    Lock lock;
    uint32_t position = 0;
    for (auto _ : state) {
        const std::lock_guard hold(lock);
        benchmark::DoNotOptimize(read_position_bare(clock, move, kBoard, QZT6150_AXIS_X,
                                                    QZT6150_REG_LOGICAL_POSITION, &position));
    }
    benchmark::DoNotOptimize(position);
}
BENCHMARK_TEMPLATE(ReadPositionBare, NoLock);
BENCHMARK_TEMPLATE(ReadPositionBare, qztsim::BoardLock);

// Reads of 257 from each thread on a board of its own, thread i on board i, all boards moving: the
// reads per second of all threads together, against one thread's. Needs the boards installed
// (QZTM6150_SIM_BOARDS=0-7).
void ReadPositionOnItsOwnBoard(benchmark::State& state) {
    const auto board = static_cast<uint8_t>(state.thread_index());
    if (!start_long_move(board, 0)) {
        state.SkipWithError("the board's move did not start: is it installed?");
        return;
    }
    uint32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QZT6150MotRdReg(board, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position));
    }
    benchmark::DoNotOptimize(position);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadPositionOnItsOwnBoard)->Threads(1)->Threads(8)->UseRealTime();

// The compare value steps through the table as the move runs; the cost must not grow with the
// table's size.
void ReadCompareValueDuringMove(benchmark::State& state) {
    start_long_move_on_board_0(static_cast<uint32_t>(state.range(0)));
    uint32_t compare = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_COMPARE_VALUE, &compare));
    }
    benchmark::DoNotOptimize(compare);
}
BENCHMARK(ReadCompareValueDuringMove)->Arg(1000)->Arg(1000000);

}  // namespace
