// The simulated QZT-6150 module: sixteen board slots and the operations on them.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "QZTM6150Sim.h"
#include "model/trapezoid_move.h"
#include "module/board.h"
#include "module/cache_line.h"
#include "module/fault_injector.h"
#include "module/operation.h"
#include "module/settings.h"
#include "module/trace.h"

namespace qztsim {

using MoveDistances = std::array<int32_t, kAxisCount>;  ///< per-axis distances X, Y, Z, U, pulses
using EventValues = std::array<uint32_t, kEventCount>;

// Every operation returns a QZTM6150SimStatus (or an injected failure), and a refusal changes
// nothing. Each checks, in this order, and returns the first refusal found:
//   1. board: the number is at most 15 (QZT6150MotDevOpen first refuses every call when the
//      settings could not be read, and checks the board is installed);
//   2. open: the board is open (for QZT6150MotDevOpen: not already open);
//   3. axis: the selection is 1 to 15, and one axis only for register reads, compare tables and
//      axis states;
//   4. arguments: in the order the operation's comment lists them, over every selected axis.
// Then it acts on every selected axis.
//
// Power-on state, restored by a reset (the board stays open), at library load and by power_on:
// every axis stands at position 0 with compare value 0 and no table, has no speed parameters,
// external mode 0 with value 0, events 0, register 532 = 0x0021 and register 534 = 0x0003 (see
// axis.h). Closing a board keeps its axes as they are, moves included: they are hardware.
//
// Every operation takes now_s, the module time of the call in seconds (never less than an earlier
// call's on the same board), which the library reads from its clock once per call and tests give
// directly.
//
// Every call first asks fault injection whether it fails, before any check, so refused calls
// count towards a rule's call number too: an injected failure returns its status and does
// nothing; when the settings could not be read, nothing is injected. With a trace sink each call
// then writes one trace line.
//
// Several threads: every call of an operation on a board runs inside on_board(board, ...), which
// serialises the calls on that board and no others, so that a call's checks, its change and its
// trace line are as if it ran alone. The caller reads now_s inside it, so that a board's times
// never go back. Calls on different boards share only the fault counters, which are atomic and
// counted inside the board's lock, so that of one board's calls the N-th counted is the N-th to
// run, and the trace sink, which must take lines from several threads at once.
class Module {
public:
    // Powers the module on (below). trace, unless it is null (no trace), must outlive the module.
    Module(const Settings& settings, TraceSink* trace);

    // Puts every board slot at its power-on state, closed, with no move or compare table, and
    // takes the settings and the trace from here on, the call counts of fault injection at 0.
    // trace, unless it is null, must stay until the next power-on or the module's end. Beside
    // calls from other threads, it runs inside on_every_board.
    void power_on(const Settings& settings, TraceSink* trace);

    uint32_t dev_open(double now_s, uint8_t board) noexcept;
    uint32_t dev_close(double now_s, uint8_t board) noexcept;
    // Stops every axis of the board and returns it to the power-on state.
    uint32_t reset(double now_s, uint8_t board) noexcept;
    // Register 257 (live position, low 32 bits), 258, 532 or 534 of one axis, into *value.
    // Arguments: QZTM6150SIM_REGISTER_UNKNOWN, QZTM6150SIM_NULL_ADDRESS.
    uint32_t read_register(double now_s, uint8_t board, uint32_t axes, uint32_t reg,
                           uint32_t* value) noexcept;
    // 257 sets the position, 258 sets the compare value and drops the table, 532 and 534 store.
    // Arguments: QZTM6150SIM_REGISTER_UNKNOWN, QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING (257 and 258
    // only).
    uint32_t write_register(double now_s, uint8_t board, uint32_t axes, uint32_t reg,
                            uint32_t value) noexcept;
    uint32_t enable_event(double now_s, uint8_t board, uint32_t axes,
                          const EventValues& events) noexcept;
    // Copies count entries from table for one axis; 258 then steps through them as it moves.
    // Arguments: QZTM6150SIM_NULL_ADDRESS, QZTM6150SIM_TABLE_EMPTY,
    // QZTM6150SIM_TABLE_NOT_ASCENDING, QZTM6150SIM_TABLE_TOO_LARGE.
    uint32_t build_compare_table(double now_s, uint8_t board, uint32_t axes, const int32_t* table,
                                 uint32_t count) noexcept;
    // Arguments: QZTM6150SIM_ACC_MODE_UNSUPPORTED, QZTM6150SIM_SPEED_NOT_POSITIVE,
    // QZTM6150SIM_START_ABOVE_DRIVE, QZTM6150SIM_DRIVE_ABOVE_MAXIMUM.
    uint32_t set_axis_parameters(double now_s, uint8_t board, uint32_t axes, uint32_t accel_mode,
                                 const SpeedParameters& parameters) noexcept;
    // Starts a relative move on every selected axis and returns at once.
    // Arguments: QZTM6150SIM_MOVE_MODE_UNSUPPORTED, QZTM6150SIM_PARAMETERS_NOT_SET,
    // QZTM6150SIM_AXIS_MOVING.
    uint32_t start_move(double now_s, uint8_t board, uint32_t axes, uint32_t move_mode,
                        const MoveDistances& distances) noexcept;
    // Arguments: QZTM6150SIM_EXT_MODE_UNSUPPORTED.
    uint32_t set_external_mode(double now_s, uint8_t board, uint32_t axes, uint32_t mode,
                               uint32_t value) noexcept;
    // The state of one axis's move into *state: the position as a live read of 257 gives it (the
    // compare stepped up to it), the last move's target, whether it runs and whether a limit
    // switch stopped it short. Arguments: QZTM6150SIM_NULL_ADDRESS.
    uint32_t get_axis_state(double now_s, uint8_t board, uint32_t axes,
                            QZTM6150SimAxisState* state) noexcept;

    // Runs work() alone among the calls on board, under its lock, and returns what work returns.
    // Board numbers above 15, which name no board, share one lock of their own, so that every
    // call runs under some board's lock and on_every_board meets none running.
    template <typename Work>
    auto on_board(uint8_t board, Work work) {
        const std::lock_guard hold(board < kBoardCount ? slots_[board].lock : no_board_lock_);
        return work();
    }

    // Runs work() with every board's lock held, taken in turn from board 0 up: it waits for the
    // calls in progress on each board, and calls made meanwhile wait for it. Returns what work
    // returns.
    template <typename Work>
    auto on_every_board(Work work) {
        std::array<std::unique_lock<BoardLock>, kBoardCount> held;
        for (std::size_t board = 0; board < kBoardCount; ++board) {
            held[board] = std::unique_lock(slots_[board].lock);
        }
        const std::lock_guard no_board(no_board_lock_);
        return work();
    }

    // The state of a board slot, for inspection; board must be at most 15.
    const Board& board_state(uint8_t board) const { return slots_[board].board; }

private:
    // How many axes an operation takes.
    enum class Selection { kAnyAxes, kOneAxis };

    // What an operation's work returns: its status, and what the call's trace line needs beside its
    // arguments.
    struct Served {
        uint32_t status;
        uint32_t entries_read = 0;  ///< compare table entries the call read deciding it
    };

    template <typename Trace, typename Work>
    uint32_t serve(double now_s, Operation operation, Trace trace, Work work) noexcept;
    template <typename Trace>
    void write_trace(double now_s, Operation operation, const Served& served,
                     const Trace& trace) noexcept;
    QZTM6150SimStatus check_open_board(uint8_t board) const;
    QZTM6150SimStatus check_selected(uint8_t board, uint32_t axes, Selection selection) const;

    // A board and the lock of its calls, alone on their cache lines, so that threads on
    // different boards never contend for a line.
    struct alignas(kCacheLinePairBytes) BoardSlot {
        BoardLock lock;
        Board board;
    };

    std::array<BoardSlot, kBoardCount> slots_;
    alignas(kCacheLinePairBytes) BoardLock no_board_lock_;  ///< of the calls on boards above 15
    std::bitset<kBoardCount> installed_boards_;
    std::optional<int32_t> limit_pulses_;
    bool settings_readable_;
    TraceSink* trace_;
    FaultInjector faults_;
};

}  // namespace qztsim
