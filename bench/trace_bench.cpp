// Cost of a traced call against one write of its line: a position read, and a compare table of a
// given size, each through the built library with the trace on a regular file, beside a write of
// a line of the same length to a file of the same folder, the one getrlimit a traced write to a
// file makes, and the two together, the floor; the making of a read's line alone, and the floor
// with the clock read and the line made before it, as plain code. Run with
// QZTM6150_TRACE naming a file in a folder of its own (the benchmark empties it, and its neighbour
// trace_bench.lines, between runs) and an optimised build (make's RelWithDebInfo).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QZTM6150.h"
#include "compare_demo_values.h"
#include "demo_axis_parameters.h"
#include "module/trace.h"

namespace {

constexpr uint8_t kBoard = 0;
constexpr int32_t kLongMove_pulses = INT32_MAX;  // about 3 simulated days at the demo's DV
// The line a traced read of 257 writes, at a time and position of the same length.
constexpr char kReadLine[] = "0.123456 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 987\n";
// Lines written between two emptyings of a file, so that no file grows past about 60 MB.
constexpr int64_t kLinesPerFile = 1'000'000;

// The trace file the library writes, from the environment it read at load.
const std::string& trace_path() {
    static const std::string path = [] {
        const char* path = std::getenv("QZTM6150_TRACE");
        if (path == nullptr || std::string(path) == "-") {
            std::fprintf(stderr, "trace_bench: QZTM6150_TRACE must name a file\n");
            std::exit(2);
        }
        return std::string(path);
    }();
    return path;
}

// The file beside the trace that the plain writes go to.
const std::string& lines_path() {
    static const std::string path =
        trace_path().substr(0, trace_path().rfind('/') + 1) + "trace_bench.lines";
    return path;
}

void empty_file(const std::string& path) {
    if (truncate(path.c_str(), 0) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

// Opens board 0 once, then resets it and starts a long move of X, so that each read of 257
// finds the axis moving. Exits when the module refuses.
void start_long_move() {
    static const uint32_t open_status = QZT6150MotDevOpen(kBoard);
    const bool started =
        open_status == 0 && QZT6150MotReset(kBoard) == 0 &&
        QZT6150MotAxisParaSet(kBoard, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE, kDemoStartSpeed_pps,
                              kDemoDriveSpeed_pps, kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                              kDemoAccelRate_pps3) == 0 &&
        QZT6150MotPtp(kBoard, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, kLongMove_pulses, 0, 0, 0) ==
            0;
    if (!started) {
        std::fprintf(stderr, "trace_bench: the module refused the move\n");
        std::exit(2);
    }
}

// Opens the file beside the trace to append, as the trace is opened. Exits when it cannot.
int open_lines_file() {
    const int fd = open(lines_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror(lines_path().c_str());
        std::exit(2);
    }
    return fd;
}

// Runs step() once an iteration, emptying path, untimed, every lines_per_file iterations.
template <typename Step>
void run_emptying(benchmark::State& state, const std::string& path, int64_t lines_per_file,
                  Step step) {
    empty_file(path);
    int64_t lines = 0;
    for (auto _ : state) {
        step();
        if (++lines == lines_per_file) {
            state.PauseTiming();
            empty_file(path);
            lines = 0;
            state.ResumeTiming();
        }
    }
}

// One write of bytes to a file opened to append, as the trace writes its line, after a getrlimit
// when after_getrlimit is set: the floor of a traced call to a regular file, which learns the file
// size limit at every write.
void write_lines(benchmark::State& state, const std::string& bytes, int64_t lines_per_file,
                 bool after_getrlimit = false) {
    const int fd = open_lines_file();
    rlimit limit = {};
    run_emptying(state, lines_path(), lines_per_file, [&] {
        if (after_getrlimit) {
            benchmark::DoNotOptimize(getrlimit(RLIMIT_FSIZE, &limit));
        }
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    });
    close(fd);
}

void WriteReadLine(benchmark::State& state) {
    write_lines(state, kReadLine, kLinesPerFile);
}
BENCHMARK(WriteReadLine);

void GetrlimitThenWriteReadLine(benchmark::State& state) {
    write_lines(state, kReadLine, kLinesPerFile, true);
}
BENCHMARK(GetrlimitThenWriteReadLine);

void GetFileSizeLimit(benchmark::State& state) {
    rlimit limit = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(getrlimit(RLIMIT_FSIZE, &limit));
    }
}
BENCHMARK(GetFileSizeLimit);

// The making of a read's trace line alone, as the module makes it, in a loop of its own.
void FormatReadLine(benchmark::State& state) {
    for (auto _ : state) {
        qztsim::TraceLine line(0.123456, qztsim::Operation::kRdReg);
        line.arguments(kBoard, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION);
        line.status(0);
        line.read_word(987);
        benchmark::DoNotOptimize(line.finish().data());
    }
}
BENCHMARK(FormatReadLine);

// The floor with the work every traced read does between its system calls, as plain code in the
// benchmark: the clock read, the line made, the getrlimit and the write. What a traced read adds to
// this is the module itself: its entry point, the board's lock, the model and the compare step.
void ClockLineGetrlimitThenWrite(benchmark::State& state) {
    const int fd = open_lines_file();
    rlimit limit = {};
    run_emptying(state, lines_path(), kLinesPerFile, [&] {
        const double now_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        qztsim::TraceLine line(now_s, qztsim::Operation::kRdReg);
        line.arguments(kBoard, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION);
        line.status(0);
        line.read_word(987);
        const std::string_view bytes = line.finish();
        benchmark::DoNotOptimize(getrlimit(RLIMIT_FSIZE, &limit));
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    });
    close(fd);
}
BENCHMARK(ClockLineGetrlimitThenWrite);

void TracedReadOfPosition(benchmark::State& state) {
    start_long_move();
    uint32_t position = 0;
    run_emptying(state, trace_path(), kLinesPerFile, [&] {
        benchmark::DoNotOptimize(
            QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position));
    });
}
BENCHMARK(TracedReadOfPosition);

// The demo's table grown to entries: entry i holds kCompareTableStep_pulses * (i + 1).
std::vector<int32_t> long_table(int64_t entries) {
    std::vector<int32_t> table(static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = kCompareTableStep_pulses * static_cast<int32_t>(i + 1);
    }
    return table;
}

// The line a traced table of entries writes: as many bytes as the trace's own.
std::string table_line(const std::vector<int32_t>& table) {
    std::string line = "0.123456 QZT6150BuildCompTable(0, 1, [";
    for (std::size_t i = 0; i < table.size(); ++i) {
        line += (i > 0 ? " " : "") + std::to_string(table[i]);
    }
    return line + "], " + std::to_string(table.size()) + ") = 0x0000\n";
}

void WriteTableLine(benchmark::State& state) {
    write_lines(state, table_line(long_table(state.range(0))), 1);
}
BENCHMARK(WriteTableLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void TracedCompareTable(benchmark::State& state) {
    start_long_move();
    const std::vector<int32_t> table = long_table(state.range(0));
    run_emptying(state, trace_path(), 1, [&] {
        benchmark::DoNotOptimize(QZT6150BuildCompTable(kBoard, QZT6150_AXIS_X, table.data(),
                                                       static_cast<uint32_t>(table.size())));
    });
}
BENCHMARK(TracedCompareTable)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
