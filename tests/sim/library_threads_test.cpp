// The built library called from many threads at once, traced and with injected failures counted,
// and powered on beside them: every result checked as it comes, then the trace the calls wrote. Its
// settings come from the test's environment (tests/sim/CMakeLists.txt): boards 0 to 7, simulated
// time 1000x fast, a trace file of the process, and rules on calls of QZT6150MotWrReg and
// QZTM6150SimGetAxisState, each made by one test only, so that the tests hold in one process too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"
#include "demo_axis_parameters.h"
#include "edges/trace_file.h"

namespace {

// The injected failures of the test's settings.
constexpr uint32_t kFirstWriteFails = 0x51;   // QZT6150MotWrReg:1
constexpr uint32_t kMiddleWriteFails = 0x52;  // QZT6150MotWrReg:4000
constexpr uint32_t kLastWriteFails = 0x53;    // QZT6150MotWrReg:8000
constexpr uint32_t kStateReadFails = 0x66;    // QZTM6150SimGetAxisState:5000
constexpr int kNumberedStateRead = 5000;

// The trace file the settings name, its %p made this process's id.
std::filesystem::path trace_path() {
    std::string path = std::getenv("QZTM6150_TRACE");
    path.replace(path.find("%p"), 2, std::to_string(qztsim::current_process_id()));
    return path;
}

// The lines appended to the trace since the object was made.
class TraceSince {
public:
    TraceSince() : start_(std::filesystem::exists(path_) ? std::filesystem::file_size(path_) : 0) {}

    std::vector<std::string> lines() const {
        std::ifstream file(path_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(start_));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::filesystem::path path_ = trace_path();
    std::uintmax_t start_;
};

// One trace line, taken apart: "<time> <name>(<board>, ...) = 0x<status>[ -> <read>]".
struct TraceRecord {
    double time_s;
    std::string name;
    int board;
    uint32_t status;
    std::string arguments;  // after the board, up to the closing parenthesis
    std::string read;       // after " -> ", or empty
};

// Takes a whole line apart; nothing for a line that is torn, glued to another or malformed.
std::optional<TraceRecord> parse_trace_line(const std::string& line) {
    TraceRecord record{};
    char name[64] = {};
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%lf %63[A-Za-z0-9](%d%n", &record.time_s, name, &record.board,
                    &consumed) != 3) {
        return std::nullopt;
    }
    record.name = name;
    const std::size_t close = line.find(") = 0x", static_cast<std::size_t>(consumed));
    if (close == std::string::npos || line.find('(', static_cast<std::size_t>(consumed)) < close) {
        return std::nullopt;
    }
    record.arguments = line.substr(static_cast<std::size_t>(consumed), close - consumed);
    const std::size_t hex = close + 6;
    std::size_t digits = 0;
    record.status = static_cast<uint32_t>(std::stoul(line.substr(hex), &digits, 16));
    const std::string rest = line.substr(hex + digits);
    if (digits < 4 || (!rest.empty() && rest.rfind(" -> ", 0) != 0)) {
        return std::nullopt;
    }
    record.read = rest.empty() ? "" : rest.substr(4);
    return record;
}

// Opens the boards and returns them to their power-on state; closes them again when done.
class OpenBoards {
public:
    explicit OpenBoards(uint8_t count) : count_(count) {
        for (uint8_t board = 0; board < count_; ++board) {
            const uint32_t opened = QZT6150MotDevOpen(board);
            EXPECT_TRUE(opened == QZTM6150SIM_SUCCESS || opened == QZTM6150SIM_BOARD_ALREADY_OPEN);
            EXPECT_EQ(QZT6150MotReset(board), 0u);
        }
    }
    ~OpenBoards() {
        for (uint8_t board = 0; board < count_; ++board) {
            EXPECT_EQ(QZT6150MotDevClose(board), 0u);
        }
    }
    static constexpr int kCallsPerBoard = 3;  ///< open, reset, close: each traced

private:
    uint8_t count_;
};

// Runs body(i) in count threads, started together, and waits for them all.
void run_threads(int count, const std::function<void(int)>& body) {
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Guards: a call count lost or given twice when threads count at once, so that the numbered call
// fails twice or never (the last number, 8000, is reached only if no count is lost).
TEST(Threads, FailEachNumberedCallExactlyOnceAmongConcurrentCalls) {
    constexpr int kThreads = 8;  // two on each of four boards
    constexpr int kWritesEach = 1000;
    const TraceSince trace;
    std::vector<std::vector<uint32_t>> statuses(kThreads);
    {
        const OpenBoards boards(kThreads / 2);
        run_threads(kThreads, [&](int thread) {
            const auto board = static_cast<uint8_t>(thread / 2);
            for (int write = 0; write < kWritesEach; ++write) {
                statuses[thread].push_back(
                    QZT6150MotWrReg(board, QZT6150_AXIS_Y, QZT6150_REG_532, write));
            }
        });
    }
    std::map<uint32_t, int> counts;
    for (const std::vector<uint32_t>& thread : statuses) {
        for (const uint32_t status : thread) {
            ++counts[status];
        }
    }
    const std::map<uint32_t, int> expected = {{QZTM6150SIM_SUCCESS, kThreads * kWritesEach - 3},
                                              {kFirstWriteFails, 1},
                                              {kMiddleWriteFails, 1},
                                              {kLastWriteFails, 1}};
    EXPECT_EQ(counts, expected);

    std::map<uint32_t, int> traced;
    for (const std::string& line : trace.lines()) {
        const std::optional<TraceRecord> record = parse_trace_line(line);
        ASSERT_TRUE(record) << "not a whole line: " << line;
        if (record->name == "QZT6150MotWrReg") {
            ++traced[record->status];
        }
    }
    EXPECT_EQ(traced, expected);
}

// The stress: on each of four boards, a mover runs moves of the X axis one after another and
// waits for each on the axis state, readers poll the same axis's position, compare value and
// state, and a third thread loads compare tables into Y and reads them back. Every result is
// checked against what must hold whatever the interleaving; the first fault of a thread ends it.
constexpr uint8_t kStressBoards = 4;
constexpr int kReadersPerBoard = 3;
constexpr int kMoves = 20;
constexpr int32_t kMove_pulses = 10000;
constexpr int32_t kTravel_pulses = kMoves * kMove_pulses;
constexpr int32_t kCompareStep_pulses = 500;
constexpr int kMinReadsEach = 500;  // per reader, so that the numbered state read is reached
constexpr int kTablesEach = 200;

struct StressThread {
    std::string fault;  ///< the first result that broke a rule; empty when none did
    int calls = 0;      ///< calls made, each traced
};

struct BoardStress {
    std::atomic<bool> moves_done{false};
};

std::atomic<int> injected_state_failures{0};
std::atomic<int> state_reads{0};

// Reads the state of X; an injected failure is counted and read again.
uint32_t read_x_state(uint8_t board, QZTM6150SimAxisState& state, StressThread& self) {
    for (;;) {
        ++self.calls;
        ++state_reads;
        const uint32_t status = QZTM6150SimGetAxisState(board, QZT6150_AXIS_X, &state);
        if (status != kStateReadFails) {
            return status;
        }
        ++injected_state_failures;
    }
}

void move_one_after_another(uint8_t board, BoardStress& stress, StressThread& self) {
    for (int move = 1; move <= kMoves && self.fault.empty(); ++move) {
        ++self.calls;
        if (QZT6150MotPtp(board, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, kMove_pulses, 0, 0, 0) !=
            0) {
            self.fault = "move " + std::to_string(move) + " refused";
            break;
        }
        QZTM6150SimAxisState state{};
        do {
            if (read_x_state(board, state, self) != 0) {
                self.fault = "state read refused";
                break;
            }
        } while (state.moving != 0);
        if (state.position != move * kMove_pulses || state.target != move * kMove_pulses) {
            self.fault = "move " + std::to_string(move) + " ended at " +
                         std::to_string(state.position) + ", target " +
                         std::to_string(state.target);
        }
    }
    stress.moves_done = true;
}

// The rules of one reader's results, in the order it made them.
void read_while_moving(uint8_t board, const BoardStress& stress, StressThread& self) {
    int64_t position = 0;
    int64_t compare = 0;
    const auto fail = [&](const std::string& what) {
        self.fault = what + " after position " + std::to_string(position) + ", compare " +
                     std::to_string(compare);
    };
    for (int read = 0; (!stress.moves_done || read < kMinReadsEach) && self.fault.empty(); ++read) {
        uint32_t word = 0;
        self.calls += 2;
        if (QZT6150MotRdReg(board, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &word) != 0) {
            return fail("a position read refused");
        }
        const auto now = static_cast<int32_t>(word);
        if (now < position || now > kTravel_pulses) {
            return fail("position " + std::to_string(now));
        }
        position = now;
        if (QZT6150MotRdReg(board, QZT6150_AXIS_X, QZT6150_REG_COMPARE_VALUE, &word) != 0) {
            return fail("a compare read refused");
        }
        // An entry of the table, never stepping back, ahead of the position until the last.
        const auto value = static_cast<int32_t>(word);
        if (value < compare || value % kCompareStep_pulses != 0 || value < kCompareStep_pulses ||
            value > kTravel_pulses || (value <= position && value != kTravel_pulses)) {
            return fail("compare value " + std::to_string(value));
        }
        compare = value;
        QZTM6150SimAxisState state{};
        if (read_x_state(board, state, self) != 0) {
            return fail("a state read refused");
        }
        if (state.position < position || state.position > state.target ||
            state.target % kMove_pulses != 0 || state.target > kTravel_pulses ||
            (state.moving == 0 && state.position != state.target) || state.at_limit != 0) {
            return fail("state position " + std::to_string(state.position) + ", target " +
                        std::to_string(state.target) + ", moving " + std::to_string(state.moving));
        }
        position = state.position;
    }
}

// Loads tables of one to seven entries into Y, which stands at 0, and reads each one's first entry.
void load_tables(uint8_t board, StressThread& self) {
    for (int table = 0; table < kTablesEach && self.fault.empty(); ++table) {
        std::vector<int32_t> entries;
        for (int entry = 1; entry <= 1 + table % 7; ++entry) {
            entries.push_back(table + entry);
        }
        uint32_t word = 0;
        self.calls += 2;
        if (QZT6150BuildCompTable(board, QZT6150_AXIS_Y, entries.data(),
                                  static_cast<uint32_t>(entries.size())) != 0 ||
            QZT6150MotRdReg(board, QZT6150_AXIS_Y, QZT6150_REG_COMPARE_VALUE, &word) != 0 ||
            word != static_cast<uint32_t>(table + 1)) {
            self.fault = "table " + std::to_string(table) + " read back as " + std::to_string(word);
        }
    }
}

// Guards: a race on one axis's move or compare index, a call on a board interleaved with another
// on it, a trace line torn or lost, a board's trace times or positions going back.
TEST(Threads, ManyThreadsOnSeveralBoardsAndOneAxisGetResultsAsIfEachCallRanAlone) {
    constexpr int kThreadsPerBoard = 1 + kReadersPerBoard + 1;
    constexpr int kThreads = kStressBoards * kThreadsPerBoard;
    const TraceSince trace;
    std::vector<StressThread> threads(kThreads);
    std::vector<BoardStress> stress(kStressBoards);
    int setup_calls = 0;
    {
        const OpenBoards boards(kStressBoards);
        std::vector<int32_t> table;
        for (int32_t entry = kCompareStep_pulses; entry <= kTravel_pulses;
             entry += kCompareStep_pulses) {
            table.push_back(entry);
        }
        for (uint8_t board = 0; board < kStressBoards; ++board) {
            ASSERT_EQ(
                QZT6150MotAxisParaSet(board, QZT6150_AXIS_X, QZT6150_ACC_T_CURVE,
                                      kDemoStartSpeed_pps, kDemoDriveSpeed_pps,
                                      kDemoMaxDriveSpeed_pps, kDemoAccel_pps2, kDemoAccelRate_pps3),
                0u);
            ASSERT_EQ(QZT6150BuildCompTable(board, QZT6150_AXIS_X, table.data(),
                                            static_cast<uint32_t>(table.size())),
                      0u);
            setup_calls += OpenBoards::kCallsPerBoard + 2;
        }
        run_threads(kThreads, [&](int thread) {
            const auto board = static_cast<uint8_t>(thread / kThreadsPerBoard);
            const int role = thread % kThreadsPerBoard;
            if (role == 0) {
                move_one_after_another(board, stress[board], threads[thread]);
            } else if (role <= kReadersPerBoard) {
                read_while_moving(board, stress[board], threads[thread]);
            } else {
                load_tables(board, threads[thread]);
            }
        });
    }
    int calls = setup_calls;
    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        EXPECT_EQ(threads[thread].fault, "");
        calls += threads[thread].calls;
    }
    ASSERT_GE(state_reads, kNumberedStateRead);
    EXPECT_EQ(injected_state_failures, 1);

    // Each board's lines in the order its calls ran: times and positions never go back.
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(calls));
    std::vector<double> board_time_s(kStressBoards, 0);
    std::vector<int64_t> board_position(kStressBoards, 0);
    for (const std::string& line : lines) {
        const std::optional<TraceRecord> record = parse_trace_line(line);
        ASSERT_TRUE(record) << "not a whole line: " << line;
        ASSERT_LT(record->board, kStressBoards) << line;
        ASSERT_GE(record->time_s, board_time_s[record->board]) << line;
        board_time_s[record->board] = record->time_s;
        if (record->name == "QZT6150MotRdReg" && record->arguments == ", 1, 257" &&
            record->status == 0) {
            const int64_t position = std::stoll(record->read);
            ASSERT_GE(position, board_position[record->board]) << line;
            board_position[record->board] = position;
        }
    }
}

// Guards: a power-on that changes the module under a call in progress, or a call that sees half of
// one. Each caller alone opens its board, so a call refused as not open follows a power-on, and a
// table read back whole, with no refusal between, saw none. Last in the file: the power-ons
// restart the counts of the rules and the trace's times.
TEST(Threads, APowerOnBesideCallsWaitsForThemAndTheyForIt) {
    constexpr int kCallers = 4;  // each on a board of its own
    constexpr int kPowerOns = 50;
    std::atomic<bool> powering{true};
    std::vector<std::string> faults(kCallers);
    run_threads(kCallers + 1, [&](int thread) {
        if (thread == kCallers) {
            for (int power_on = 0; power_on < kPowerOns; ++power_on) {
                EXPECT_EQ(QZTM6150SimPowerOn(nullptr), 0u);
            }
            powering = false;
            return;
        }
        const auto board = static_cast<uint8_t>(thread);
        for (int32_t entry = 1; (powering || entry < 100) && faults[thread].empty(); ++entry) {
            const uint32_t opened = QZT6150MotDevOpen(board);
            const uint32_t built = QZT6150BuildCompTable(board, QZT6150_AXIS_X, &entry, 1);
            uint32_t word = 0;
            const uint32_t read =
                QZT6150MotRdReg(board, QZT6150_AXIS_X, QZT6150_REG_COMPARE_VALUE, &word);
            const bool whole = built == 0 && read == 0 && word == static_cast<uint32_t>(entry);
            const bool after_power_on = read == QZTM6150SIM_BOARD_NOT_OPEN &&
                                        (built == 0 || built == QZTM6150SIM_BOARD_NOT_OPEN);
            if ((opened != 0 && opened != QZTM6150SIM_BOARD_ALREADY_OPEN) ||
                (!whole && !after_power_on)) {
                faults[thread] = "open " + std::to_string(opened) + ", table " +
                                 std::to_string(built) + ", read " + std::to_string(read) + " of " +
                                 std::to_string(word) + " for " + std::to_string(entry);
            }
        }
        QZT6150MotDevClose(board);
    });
    for (int thread = 0; thread < kCallers; ++thread) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        EXPECT_EQ(faults[thread], "");
    }
}

}  // namespace
