// The module's operations: validation in the fixed order, then the change on every selected axis.
#include "module.h"

#include <limits>
#include <new>
#include <utility>

#include "QZTM6150.h"

namespace qztsim {
namespace {

// Serves calls on a set of boards by checking the arguments, then changing the selected axes, all
// at one clock reading that serve takes and hands down. The checks of a call finish before its
// first change, so a refused call leaves the axes as they were. An axis stores its last move
// rather than a position; observe_position works out the position and brings the compare index up
// to date, and must run before a move is replaced, or the positions that move reached would be
// lost to the compare.
constexpr uint32_t kAxisSelectionMax = QZT6150_AXIS_ALL;

// Bit n stands for axis n, so a selection of 5 (binary 101) names axes 0 and 2.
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

// The single selected axis of a selection that check_selected has passed as single.
Axis& single_axis(Board& board, uint32_t axes) {
    std::size_t axis = 0;
    // The loop has no bound of its own; it relies on check_selected having refused an empty
    // selection and one above kAxisSelectionMax.
    while (!selects(axes, axis)) {
        ++axis;
    }
    return board.axes[axis];
}

// Reads and writes share this test, which lets the default branch of their switches stand for
// QZT6150_REG_534 alone.
bool register_known(uint32_t reg) {
    return reg == QZT6150_REG_LOGICAL_POSITION || reg == QZT6150_REG_COMPARE_VALUE ||
           reg == QZT6150_REG_532 || reg == QZT6150_REG_534;
}

bool external_mode_known(uint32_t mode) {
    return mode == QZT6150_EXT_MODE_OFF || mode == JOGSelfAxis || mode == HandWheelFrom_ZAxis;
}

// The position the axis shows now, in the 32-bit counter's range, with the compare index stepped
// up to it. A move that has carried the position past the range is folded back by whole turns;
// up or down, the wrapping counter passed its top, at or above every entry, so the compare steps
// to its last entry.
int64_t observe_position(Axis& axis, double now_s) {
    int64_t position = axis_move_position_at(axis.move, now_s);
    // At 2147483653, five past 2^31, the move is folded by -2^32 and the position becomes
    // -2147483643.
    if (position != static_cast<int32_t>(position)) {
        // This has to come before the wrapped value is observed: that value is low and would not
        // step the index over the entries passed on the way up.
        axis.compare.observe(std::numeric_limits<int32_t>::max());
        // Storing the folded move makes the wrap count once. Otherwise each later read would find
        // the position out of range again and push even a newly loaded table to its last entry.
        axis.move = axis_move_folded(axis.move, position);
        position = static_cast<int32_t>(position);
    }
    axis.compare.observe(position);
    return position;
}

std::string board_argument(uint8_t board) {
    // The byte is promoted to int here, so board 2 is traced as the digit 2 and not as a control
    // character.
    return std::to_string(board);
}

}  // namespace

// A null trace is allowed and turns tracing off, since serve tests the pointer before it builds a
// line.
Module::Module(const Settings& settings, Clock clock, TraceSink* trace)
    : installed_boards_(settings.installed_boards),
      limit_pulses_(settings.limit_pulses),
      settings_readable_(settings.readable),
      clock_(std::move(clock)),
      trace_(trace),
      faults_(settings.fail_rules) {}

// Counts the call for fault injection, runs action(now_s) unless a failure is injected, and traces
// the call with describe(now_s, status). A trace line that cannot be built is lost; the call
// stands.
template <typename Action, typename Describe>
uint32_t Module::serve(Operation operation, Action action, Describe describe) noexcept {
    // The clock is read once, so the moving check, the start of a move and the trace line agree on
    // the time. As serve is noexcept, an exception leaving the clock or the action ends the
    // program; an action must turn its failures into a status.
    const double now_s = clock_();
    const FailRule* injected = faults_.failure_for(operation);
    const uint32_t status =
        injected != nullptr ? injected->status : static_cast<uint32_t>(action(now_s));
    if (trace_ != nullptr) {
        // The try block covers building the text as well as writing it. By now the action has
        // taken effect, so its status must still reach the caller.
        try {
            trace_->write_line(describe(now_s, status));
        } catch (...) {
        }
    }
    return status;
}

Status Module::check_open_board(uint8_t board) const {
    // The range test guards the index into boards_ below, and callers rely on it before they index
    // boards_ themselves.
    if (board >= kBoardCount) {
        return kBoardOutOfRange;
    }
    return boards_[board].open ? kSuccess : kBoardNotOpen;
}

Status Module::check_selected(uint8_t board, uint32_t axes, bool single_axis) const {
    if (const Status status = check_open_board(board); status != kSuccess) {
        return status;
    }
    if (axes == 0 || axes > kAxisSelectionMax) {
        return kAxisSelectionInvalid;
    }
    // Subtracting one and masking clears the lowest set bit: 6 & 5 leaves 4, so two axes are
    // refused, while 4 & 3 leaves 0 and passes.
    if (single_axis && (axes & (axes - 1)) != 0) {  // more than one bit set
        return kAxisSelectionNotSingle;
    }
    return kSuccess;
}

bool Module::any_moving(const Board& board, uint32_t axes, double now_s) const {
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        // An axis resting on its limit switch counts as standing even if its planned duration has
        // not run out, so it can be written to or sent off again at once.
        if (selects(axes, axis) && axis_move_running_at(board.axes[axis].move, now_s)) {
            return true;
        }
    }
    return false;
}

uint32_t Module::dev_open(uint8_t board) noexcept {
    // Both lambdas capture by reference, which holds because serve runs them before it returns.
    return serve(
        Operation::kDevOpen, [&](double) { return open_board(board); },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kDevOpen, {board_argument(board)}, status, {});
        });
}

Status Module::open_board(uint8_t board) {
    // Unreadable settings are reported ahead of everything else, even for a board number out of
    // range.
    if (!settings_readable_) {
        return kSettingsInvalid;
    }
    if (board >= kBoardCount) {
        return kBoardOutOfRange;
    }
    if (!installed_boards_.test(board)) {
        return kBoardNotInstalled;
    }
    // Opens are not counted: a second one is refused, and a single close is enough to end the
    // first.
    if (boards_[board].open) {
        return kBoardAlreadyOpen;
    }
    boards_[board].open = true;
    return kSuccess;
}

uint32_t Module::dev_close(uint8_t board) noexcept {
    return serve(
        Operation::kDevClose,
        [&](double) {
            const Status status = check_open_board(board);
            if (status == kSuccess) {
                // Only the flag changes. The axes keep their moves, parameters and tables, and a
                // running move goes on in module time, so reopening the board finds them there.
                boards_[board].open = false;
            }
            return status;
        },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kDevClose, {board_argument(board)}, status, {});
        });
}

uint32_t Module::reset(uint8_t board) noexcept {
    return serve(
        Operation::kReset,
        [&](double) {
            const Status status = check_open_board(board);
            if (status == kSuccess) {
                // Every axis is replaced by a fresh one, which drops a running move on the spot.
                // The board stays open.
                boards_[board].axes = {};
            }
            return status;
        },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kReset, {board_argument(board)}, status, {});
        });
}

uint32_t Module::read_register(uint8_t board, uint32_t axes, uint32_t reg,
                               uint32_t* value) noexcept {
    return serve(
        Operation::kRdReg, [&](double now_s) { return read_word(board, axes, reg, value, now_s); },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kRdReg,
                              {board_argument(board), trace_word(axes), trace_word(reg)}, status,
                              status == kSuccess ? std::optional<uint32_t>(*value) : std::nullopt);
        });
}

Status Module::read_word(uint8_t board, uint32_t axes, uint32_t reg, uint32_t* value,
                         double now_s) {
    // One word is returned, so the selection must name exactly one axis.
    if (const Status status = check_selected(board, axes, true); status != kSuccess) {
        return status;
    }
    if (!register_known(reg)) {
        return kRegisterUnknown;
    }
    // The address is tested last, so an unknown register with a null address gives
    // kRegisterUnknown.
    if (value == nullptr) {
        return kNullAddress;
    }
    Axis& axis = single_axis(boards_[board], axes);
    switch (reg) {
        // Even this read can change the axis, by stepping the compare index or folding the move. A
        // position of -1 reads as 0xFFFFFFFF.
        case QZT6150_REG_LOGICAL_POSITION:
            // The hardware counter is 32 bits wide and wraps.
            *value = static_cast<uint32_t>(observe_position(axis, now_s));
            break;
        case QZT6150_REG_COMPARE_VALUE:
            // The position itself is not needed; the call steps the index to the present. Without
            // it the value would date from the last observation.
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
    return kSuccess;
}

uint32_t Module::write_register(uint8_t board, uint32_t axes, uint32_t reg,
                                uint32_t value) noexcept {
    return serve(
        Operation::kWrReg, [&](double now_s) { return write_word(board, axes, reg, value, now_s); },
        [&](double now_s, uint32_t status) {
            return trace_line(
                now_s, Operation::kWrReg,
                {board_argument(board), trace_word(axes), trace_word(reg), trace_word(value)},
                status, {});
        });
}

Status Module::write_word(uint8_t board, uint32_t axes, uint32_t reg, uint32_t value,
                          double now_s) {
    if (const Status status = check_selected(board, axes, false); status != kSuccess) {
        return status;
    }
    if (!register_known(reg)) {
        return kRegisterUnknown;
    }
    const bool live = reg == QZT6150_REG_LOGICAL_POSITION || reg == QZT6150_REG_COMPARE_VALUE;
    // One moving axis refuses the write for the whole selection, before any axis is touched.
    // Registers 532 and 534 skip this test and can be written during a move.
    if (live && any_moving(boards_[board], axes, now_s)) {
        return kRegisterWriteWhileMoving;
    }
    const auto signed_value = static_cast<int32_t>(value);
    for_each_selected(boards_[board], axes, [&](Axis& axis) {
        switch (reg) {
            case QZT6150_REG_LOGICAL_POSITION:
                // The old move may have peaked since the last observation. With entries 10, 20 and
                // 30 and an unseen stop at 25, setting the position to 0 without this call would
                // leave 10 current instead of 30.
                observe_position(axis, now_s);
                axis.move = axis_move_standing(signed_value);
                // The position just written can itself lie above entries, which then count as
                // passed.
                axis.compare.observe(signed_value);
                break;
            case QZT6150_REG_COMPARE_VALUE:
                // This drops a loaded table as well, so the written value stays put whatever the
                // axis does next.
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
    return kSuccess;
}

uint32_t Module::enable_event(uint8_t board, uint32_t axes, const EventValues& events) noexcept {
    return serve(
        Operation::kEnableEvent,
        [&](double) {
            const Status status = check_selected(board, axes, false);
            if (status == kSuccess) {
                // The four values replace the earlier set on each selected axis; they are not
                // merged with it.
                for_each_selected(boards_[board], axes, [&](Axis& axis) { axis.events = events; });
            }
            return status;
        },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kEnableEvent,
                              {board_argument(board), trace_word(axes), trace_word(events[0]),
                               trace_word(events[1]), trace_word(events[2]), trace_word(events[3])},
                              status, {});
        });
}

uint32_t Module::build_compare_table(uint8_t board, uint32_t axes, const int32_t* table,
                                     uint32_t count) noexcept {
    return serve(
        Operation::kBuildCompTable,
        [&](double now_s) { return load_compare_table(board, axes, table, count, now_s); },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kBuildCompTable,
                              {board_argument(board), trace_word(axes), trace_table(table, count),
                               trace_word(count)},
                              status, {});
        });
}

Status Module::load_compare_table(uint8_t board, uint32_t axes, const int32_t* table,
                                  uint32_t count, double now_s) {
    if (const Status status = check_selected(board, axes, true); status != kSuccess) {
        return status;
    }
    if (table == nullptr) {
        return kNullAddress;
    }
    // CompareTable takes an empty vector to mean that there is no table, so loading no entries
    // would bring back the value last written.
    if (count == 0) {
        return kTableEmpty;
    }
    if (!compare_entries_ascending(table, count)) {
        return kTableNotAscending;
    }
    Axis& axis = single_axis(boards_[board], axes);
    // Loading into a local table keeps the axis's current table in force if memory runs out.
    CompareTable loaded;
    try {
        loaded.load(table, count);
    } catch (const std::bad_alloc&) {
        return kTableTooLarge;
    }
    // The table starts from what the counter shows now; where the axis once was, and a wrap
    // before now, were the old table's to see.
    const int64_t position = observe_position(axis, now_s);
    // The old table takes the observation first, as a wrap found there would send the new one
    // straight to its last entry.
    axis.compare = std::move(loaded);
    // Entries at or below the present position are skipped: with 10, 20 and 30 loaded at position
    // 20, the current value is 30.
    axis.compare.observe(position);
    return kSuccess;
}

uint32_t Module::set_axis_parameters(uint8_t board, uint32_t axes, uint32_t accel_mode,
                                     const SpeedParameters& parameters) noexcept {
    return serve(
        Operation::kAxisParaSet,
        [&](double) { return set_parameters(board, axes, accel_mode, parameters); },
        [&](double now_s, uint32_t status) {
            return trace_line(
                now_s, Operation::kAxisParaSet,
                {board_argument(board), trace_word(axes), trace_word(accel_mode),
                 std::to_string(parameters.start_speed_pps),
                 std::to_string(parameters.drive_speed_pps),
                 std::to_string(parameters.max_drive_speed_pps),
                 std::to_string(parameters.accel_pps2), std::to_string(parameters.accel_rate_pps3)},
                status, {});
        });
}

Status Module::set_parameters(uint8_t board, uint32_t axes, uint32_t accel_mode,
                              const SpeedParameters& parameters) {
    if (const Status status = check_selected(board, axes, false); status != kSuccess) {
        return status;
    }
    if (accel_mode != QZT6150_ACC_T_CURVE) {
        return kAccModeUnsupported;
    }
    // The plan divides by the acceleration and the peak speed, so neither may be zero. The
    // acceleration rate goes unchecked because the T-curve does not use it.
    if (parameters.start_speed_pps <= 0 || parameters.drive_speed_pps <= 0 ||
        parameters.max_drive_speed_pps <= 0 || parameters.accel_pps2 <= 0) {
        return kSpeedNotPositive;
    }
    // Equal speeds pass and give a move without ramps; a higher start speed would make the
    // acceleration time negative.
    if (parameters.start_speed_pps > parameters.drive_speed_pps) {
        return kStartAboveDrive;
    }
    if (parameters.drive_speed_pps > parameters.max_drive_speed_pps) {
        return kDriveAboveMaximum;
    }
    // A running move holds its own plan, so new parameters take effect from the next start.
    for_each_selected(boards_[board], axes, [&](Axis& axis) { axis.parameters = parameters; });
    return kSuccess;
}

uint32_t Module::start_move(uint8_t board, uint32_t axes, uint32_t move_mode,
                            const MoveDistances& distances) noexcept {
    return serve(
        Operation::kPtp,
        [&](double now_s) { return start_moves(board, axes, move_mode, distances, now_s); },
        [&](double now_s, uint32_t status) {
            return trace_line(now_s, Operation::kPtp,
                              {board_argument(board), trace_word(axes), trace_word(move_mode),
                               std::to_string(distances[0]), std::to_string(distances[1]),
                               std::to_string(distances[2]), std::to_string(distances[3])},
                              status, {});
        });
}

Status Module::start_moves(uint8_t board, uint32_t axes, uint32_t move_mode,
                           const MoveDistances& distances, double now_s) {
    if (const Status status = check_selected(board, axes, false); status != kSuccess) {
        return status;
    }
    if (move_mode != QZT6150_MOVE_RELATIVE) {
        return kMoveModeUnsupported;
    }
    Board& slot = boards_[board];
    // All selected axes are checked before the first one starts, so a call starts every one of
    // them or none.
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        if (selects(axes, axis) && !slot.axes[axis].parameters) {
            return kParametersNotSet;
        }
    }
    if (any_moving(slot, axes, now_s)) {
        return kAxisMoving;
    }
    // The loop needs the axis number to pick its distance; distances given for axes outside the
    // selection are ignored.
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        if (selects(axes, axis)) {
            Axis& moving = slot.axes[axis];
            // Observing here lets the compare see where the ended move stopped, and folds the
            // start into the counter's range before the new move is built on it.
            const int64_t start = observe_position(moving, now_s);
            // The shared now_s starts all selected axes at the same instant, though each follows
            // its own parameters and may finish at a different time.
            moving.move =
                axis_move_start(start, distances[axis], *moving.parameters, now_s, limit_pulses_);
        }
    }
    return kSuccess;
}

uint32_t Module::set_external_mode(uint8_t board, uint32_t axes, uint32_t mode,
                                   uint32_t value) noexcept {
    return serve(
        Operation::kExtMode,
        [&](double) {
            Status status = check_selected(board, axes, false);
            // The mode is judged only after the selection has passed, so a selection error is not
            // overwritten.
            if (status == kSuccess && !external_mode_known(mode)) {
                status = kExtModeUnsupported;
            }
            if (status == kSuccess) {
                for_each_selected(boards_[board], axes, [&](Axis& axis) {
                    // Mode and value are stored together and the move is left alone, so a running
                    // axis carries on.
                    axis.external_mode = mode;
                    axis.external_mode_value = value;
                });
            }
            return status;
        },
        [&](double now_s, uint32_t status) {
            return trace_line(
                now_s, Operation::kExtMode,
                {board_argument(board), trace_word(axes), trace_word(mode), trace_word(value)},
                status, {});
        });
}

}  // namespace qztsim
