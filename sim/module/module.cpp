// The module's operations, one function each: its checks in the fixed order, then its change on
// every selected axis.
#include "module/module.h"

#include <bit>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "QZTM6150.h"

namespace qztsim {
namespace {

constexpr uint32_t kAxisSelectionMax = QZT6150_AXIS_ALL;

bool selects(uint32_t axes, std::size_t axis) {
    return (axes >> axis) & 1U;
}

// Calls change(axis) for every axis the selection names.
template <typename Change>
void for_each_selected(Board& board, uint32_t axes, Change change) {
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        if (selects(axes, axis)) {
            change(board.axes[axis]);
        }
    }
}

// Returns whether test(axis) holds for any axis the selection names.
template <typename Test>
bool any_selected(const Board& board, uint32_t axes, Test test) {
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        if (selects(axes, axis) && test(board.axes[axis])) {
            return true;
        }
    }
    return false;
}

bool any_moving(const Board& board, uint32_t axes, double now_s) {
    return any_selected(board, axes,
                        [&](const Axis& axis) { return axis_move_running_at(axis.move, now_s); });
}

// The single selected axis of a selection that check_selected has passed as one axis.
Axis& single_axis(Board& board, uint32_t axes) {
    return board.axes[static_cast<std::size_t>(std::countr_zero(axes))];
}

bool register_known(uint32_t reg) {
    return reg == QZT6150_REG_LOGICAL_POSITION || reg == QZT6150_REG_COMPARE_VALUE ||
           reg == QZT6150_REG_532 || reg == QZT6150_REG_534;
}

bool register_live(uint32_t reg) {
    return reg == QZT6150_REG_LOGICAL_POSITION || reg == QZT6150_REG_COMPARE_VALUE;
}

bool external_mode_known(uint32_t mode) {
    return mode == QZT6150_EXT_MODE_OFF || mode == JOGSelfAxis || mode == HandWheelFrom_ZAxis;
}

// Folds a move that has carried the position past the 32-bit counter's range back by whole turns,
// and returns the position in range. Up or down, the wrapping counter passed its top, at or above
// every entry, so the compare steps to its last entry. Rare, so kept off the live read's path.
[[gnu::noinline]] int64_t fold_position(Axis& axis, int64_t position) {
    axis.compare.observe(std::numeric_limits<int32_t>::max());
    axis.move = axis_move_folded(axis.move, position);
    return static_cast<int32_t>(position);
}

// The position the axis shows now, in the 32-bit counter's range, with the compare index stepped
// up to it. Inlined everywhere, so that a live read carries no call of its own.
[[gnu::always_inline]] inline int64_t observe_position(Axis& axis, double now_s) {
    int64_t position = axis_move_position_at(axis.move, now_s);
    if (position != static_cast<int32_t>(position)) {
        position = fold_position(axis, position);
    }
    axis.compare.observe(position);
    return position;
}

}  // namespace

Module::Module(const Settings& settings, TraceSink* trace) : faults_({}) {
    power_on(settings, trace);
}

void Module::power_on(const Settings& settings, TraceSink* trace) {
    for (BoardSlot& slot : slots_) {
        slot.board = Board();
    }
    installed_boards_ = settings.installed_boards;
    limit_pulses_ = settings.limit_pulses;
    settings_readable_ = settings.readable;
    trace_ = trace;
    // Settings that could not be read inject nothing: the open fails for them, whatever else.
    faults_.restart(settings.readable ? settings.fail_rules : std::vector<FailRule>{});
}

// Counts the call for fault injection, then runs work() unless a failure is injected. With a
// trace it then writes the call's line: trace(line, served) adds the call's arguments, its status
// and what it read, so it sees the call done. Each operation's trace takes the call's arguments by
// value ([=]): one that refers to them would keep them in memory on every call, traced or not,
// and cost a live read a tenth of its time.
template <typename Trace, typename Work>
uint32_t Module::serve(double now_s, Operation operation, Trace trace, Work work) noexcept {
    const FailRule* injected = faults_.failure_for(operation);
    const Served served = injected != nullptr ? Served{injected->status} : Served{work()};
    if (trace_ != nullptr) {
        write_trace(now_s, operation, served, trace);
    }
    return served.status;
}

// Builds the call's trace line and hands it to the sink. A line that cannot be built is lost; the
// call stands. Kept out of line, so that an untraced call carries none of the formatting's cost.
template <typename Trace>
[[gnu::noinline]] void Module::write_trace(double now_s, Operation operation, const Served& served,
                                           const Trace& trace) noexcept {
    try {
        TraceLine line(now_s, operation);
        trace(line, served);
        trace_->write_line(line.finish());
    } catch (...) {
    }
}

QZTM6150SimStatus Module::check_open_board(uint8_t board) const {
    if (board >= kBoardCount) {
        return QZTM6150SIM_BOARD_OUT_OF_RANGE;
    }
    return slots_[board].board.open ? QZTM6150SIM_SUCCESS : QZTM6150SIM_BOARD_NOT_OPEN;
}

QZTM6150SimStatus Module::check_selected(uint8_t board, uint32_t axes, Selection selection) const {
    if (const QZTM6150SimStatus status = check_open_board(board); status != QZTM6150SIM_SUCCESS) {
        return status;
    }
    if (axes == 0 || axes > kAxisSelectionMax) {
        return QZTM6150SIM_AXIS_SELECTION_INVALID;
    }
    if (selection == Selection::kOneAxis && (axes & (axes - 1)) != 0) {  // more than one bit set
        return QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE;
    }
    return QZTM6150SIM_SUCCESS;
}

uint32_t Module::dev_open(double now_s, uint8_t board) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board);
        line.status(served.status);
    };
    return serve(now_s, Operation::kDevOpen, trace, [&] {
        if (!settings_readable_) {
            return QZTM6150SIM_SETTINGS_INVALID;
        }
        if (board >= kBoardCount) {
            return QZTM6150SIM_BOARD_OUT_OF_RANGE;
        }
        if (!installed_boards_.test(board)) {
            return QZTM6150SIM_BOARD_NOT_INSTALLED;
        }
        if (slots_[board].board.open) {
            return QZTM6150SIM_BOARD_ALREADY_OPEN;
        }
        slots_[board].board.open = true;
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::dev_close(double now_s, uint8_t board) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board);
        line.status(served.status);
    };
    return serve(now_s, Operation::kDevClose, trace, [&] {
        if (const QZTM6150SimStatus status = check_open_board(board);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        slots_[board].board.open = false;
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::reset(double now_s, uint8_t board) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board);
        line.status(served.status);
    };
    return serve(now_s, Operation::kReset, trace, [&] {
        if (const QZTM6150SimStatus status = check_open_board(board);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        slots_[board].board.axes = {};
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::read_register(double now_s, uint8_t board, uint32_t axes, uint32_t reg,
                               uint32_t* value) noexcept {
    // The address the call fills is left out of the line; the word read follows the status.
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes, reg);
        line.status(served.status);
        if (served.status == QZTM6150SIM_SUCCESS) {
            line.read_word(*value);
        }
    };
    return serve(now_s, Operation::kRdReg, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kOneAxis);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        if (!register_known(reg)) {
            return QZTM6150SIM_REGISTER_UNKNOWN;
        }
        if (value == nullptr) {
            return QZTM6150SIM_NULL_ADDRESS;
        }
        Axis& axis = single_axis(slots_[board].board, axes);
        switch (reg) {
            case QZT6150_REG_LOGICAL_POSITION:
                // The hardware counter is 32 bits wide and wraps.
                *value = static_cast<uint32_t>(observe_position(axis, now_s));
                break;
            case QZT6150_REG_COMPARE_VALUE:
                observe_position(axis, now_s);
                *value = static_cast<uint32_t>(axis.compare.value());
                break;
            case QZT6150_REG_532:
                *value = axis.register_532;
                break;
            default:
                *value = axis.register_534;
                break;
        }
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::write_register(double now_s, uint8_t board, uint32_t axes, uint32_t reg,
                                uint32_t value) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes, reg, value);
        line.status(served.status);
    };
    return serve(now_s, Operation::kWrReg, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kAnyAxes);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        if (!register_known(reg)) {
            return QZTM6150SIM_REGISTER_UNKNOWN;
        }
        if (register_live(reg) && any_moving(slots_[board].board, axes, now_s)) {
            return QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING;
        }
        const auto signed_value = static_cast<int32_t>(value);
        for_each_selected(slots_[board].board, axes, [&](Axis& axis) {
            switch (reg) {
                case QZT6150_REG_LOGICAL_POSITION:
                    observe_position(axis, now_s);
                    axis.move = axis_move_standing(signed_value);
                    axis.compare.observe(signed_value);
                    break;
                case QZT6150_REG_COMPARE_VALUE:
                    axis.compare.set_value(signed_value);
                    break;
                case QZT6150_REG_532:
                    axis.register_532 = value;
                    break;
                default:
                    axis.register_534 = value;
                    break;
            }
        });
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::enable_event(double now_s, uint8_t board, uint32_t axes,
                              const EventValues& events) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes, events[0], events[1], events[2], events[3]);
        line.status(served.status);
    };
    return serve(now_s, Operation::kEnableEvent, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kAnyAxes);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        for_each_selected(slots_[board].board, axes, [&](Axis& axis) { axis.events = events; });
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::build_compare_table(double now_s, uint8_t board, uint32_t axes,
                                     const int32_t* table, uint32_t count) noexcept {
    // The trace shows no more of the caller's table than the call read, which the work returns:
    // none when it was refused before the table or failed by injection.
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes);
        line.table(table, count, served.entries_read);
        line.arguments(count);
        line.status(served.status);
    };
    return serve(now_s, Operation::kBuildCompTable, trace, [&]() -> Served {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kOneAxis);
            status != QZTM6150SIM_SUCCESS) {
            return {status};
        }
        if (table == nullptr) {
            return {QZTM6150SIM_NULL_ADDRESS};
        }
        if (count == 0) {
            return {QZTM6150SIM_TABLE_EMPTY};
        }
        const uint32_t rising = compare_entries_rising(table, count);
        if (rising < count) {
            // The rising run and the entry that ends it.
            return {QZTM6150SIM_TABLE_NOT_ASCENDING, rising + 1};
        }
        CompareTable loaded;
        try {
            loaded.load(table, count);
        } catch (const std::bad_alloc&) {
            return {QZTM6150SIM_TABLE_TOO_LARGE, count};
        }
        // The table starts from what the counter shows now; where the axis once was, and a
        // wrap before now, were the old table's to see.
        Axis& axis = single_axis(slots_[board].board, axes);
        const int64_t position = observe_position(axis, now_s);
        axis.compare = std::move(loaded);
        axis.compare.observe(position);
        return {QZTM6150SIM_SUCCESS, count};
    });
}

uint32_t Module::set_axis_parameters(double now_s, uint8_t board, uint32_t axes,
                                     uint32_t accel_mode,
                                     const SpeedParameters& parameters) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes, accel_mode, parameters.start_speed_pps,
                       parameters.drive_speed_pps, parameters.max_drive_speed_pps,
                       parameters.accel_pps2, parameters.accel_rate_pps3);
        line.status(served.status);
    };
    return serve(now_s, Operation::kAxisParaSet, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kAnyAxes);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        if (accel_mode != QZT6150_ACC_T_CURVE) {
            return QZTM6150SIM_ACC_MODE_UNSUPPORTED;
        }
        if (parameters.start_speed_pps <= 0 || parameters.drive_speed_pps <= 0 ||
            parameters.max_drive_speed_pps <= 0 || parameters.accel_pps2 <= 0) {
            return QZTM6150SIM_SPEED_NOT_POSITIVE;
        }
        if (parameters.start_speed_pps > parameters.drive_speed_pps) {
            return QZTM6150SIM_START_ABOVE_DRIVE;
        }
        if (parameters.drive_speed_pps > parameters.max_drive_speed_pps) {
            return QZTM6150SIM_DRIVE_ABOVE_MAXIMUM;
        }
        for_each_selected(slots_[board].board, axes,
                          [&](Axis& axis) { axis.parameters = parameters; });
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::start_move(double now_s, uint8_t board, uint32_t axes, uint32_t move_mode,
                            const MoveDistances& distances) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes, move_mode, distances[0], distances[1], distances[2],
                       distances[3]);
        line.status(served.status);
    };
    return serve(now_s, Operation::kPtp, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kAnyAxes);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        if (move_mode != QZT6150_MOVE_RELATIVE) {
            return QZTM6150SIM_MOVE_MODE_UNSUPPORTED;
        }
        Board& slot = slots_[board].board;
        if (any_selected(slot, axes, [](const Axis& axis) { return !axis.parameters; })) {
            return QZTM6150SIM_PARAMETERS_NOT_SET;
        }
        if (any_moving(slot, axes, now_s)) {
            return QZTM6150SIM_AXIS_MOVING;
        }
        for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
            if (selects(axes, axis)) {
                Axis& moving = slot.axes[axis];
                const int64_t start = observe_position(moving, now_s);
                moving.move = axis_move_start(start, distances[axis], *moving.parameters, now_s,
                                              limit_pulses_);
            }
        }
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::set_external_mode(double now_s, uint8_t board, uint32_t axes, uint32_t mode,
                                   uint32_t value) noexcept {
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes, mode, value);
        line.status(served.status);
    };
    return serve(now_s, Operation::kExtMode, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kAnyAxes);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        if (!external_mode_known(mode)) {
            return QZTM6150SIM_EXT_MODE_UNSUPPORTED;
        }
        for_each_selected(slots_[board].board, axes, [&](Axis& axis) {
            axis.external_mode = mode;
            axis.external_mode_value = value;
        });
        return QZTM6150SIM_SUCCESS;
    });
}

uint32_t Module::get_axis_state(double now_s, uint8_t board, uint32_t axes,
                                QZTM6150SimAxisState* state) noexcept {
    // The address the call fills is left out of the line; the state read follows the status.
    const auto trace = [=](TraceLine& line, const Served& served) {
        line.arguments(board, axes);
        line.status(served.status);
        if (served.status == QZTM6150SIM_SUCCESS) {
            line.read_axis_state(*state);
        }
    };
    return serve(now_s, Operation::kGetAxisState, trace, [&] {
        if (const QZTM6150SimStatus status = check_selected(board, axes, Selection::kOneAxis);
            status != QZTM6150SIM_SUCCESS) {
            return status;
        }
        if (state == nullptr) {
            return QZTM6150SIM_NULL_ADDRESS;
        }
        Axis& axis = single_axis(slots_[board].board, axes);
        // Observed first: a move folded back into the counter's range has its target folded too.
        const int64_t position = observe_position(axis, now_s);
        state->position = static_cast<int32_t>(position);
        state->target = static_cast<int32_t>(axis_move_target(axis.move));  // wraps as 257 does
        state->moving = axis_move_running_at(axis.move, now_s) ? 1 : 0;
        state->at_limit = axis_move_stopped_by_limit_at(axis.move, now_s) ? 1 : 0;
        return QZTM6150SIM_SUCCESS;
    });
}

}  // namespace qztsim
