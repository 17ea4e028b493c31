// Fuzzes call sequences through the module, in explicit time and with injected failures, against
// what it promises of every call: the status is the one its documented check order gives (an
// injected failure first, the first listed rule winning; then board, open, axis, arguments), a
// refusal changes nothing, a position read never lies past its move's stop, an axis state stands
// on its target unless it still moves or a limit switch stopped it, a compare value read is an
// entry of the table loaded and never steps back, and the trace holds one line per call
// with its time and status and no more of a table than the call read. Every table lies in an
// array of exactly its size, so AddressSanitizer sees a read past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QZTM6150.h"
#include "demo_axis_parameters.h"
#include "module/collected_trace.h"
#include "module/module.h"

namespace qztsim {
namespace {

// Bounds the cost of one run: a session ends after 256 calls even when input bytes remain.
constexpr std::size_t kCallsMax = 256;
constexpr std::size_t kTableEntriesMax = 64;
// Serves twice: as the values to draw and as the set of registers predicted to be known. A
// register outside it is expected to be refused as unknown, so the list must match what the module
// accepts.
constexpr uint32_t kRegisters[] = {QZT6150_REG_LOGICAL_POSITION, QZT6150_REG_COMPARE_VALUE,
                                   QZT6150_REG_532, QZT6150_REG_534};
// The modes drawn and also the modes predicted to be accepted, so the list must keep step with the
// module.
constexpr uint32_t kExtModes[] = {QZT6150_EXT_MODE_OFF, JOGSelfAxis, HandWheelFrom_ZAxis};
// Put into the output word before a register read, so that a refused call which still writes its
// result shows up.
constexpr uint32_t kUntouchedWord = 0xDEADBEEF;

// What the fuzzer knows of an axis from the calls that succeeded, apart from the module.
struct AxisModel {
    // Set by a successful parameter call and cleared only by a reset. Until then every move that
    // selects this axis is predicted to be refused.
    bool has_parameters = false;
    // Strictly ascending whenever it is not empty, because only a successful build fills it; the
    // binary search on reads relies on that.
    std::vector<int32_t> table;                ///< loaded since the last reset or 258 write
    // Stale while a table is loaded, and not consulted then. The write that empties the table sets
    // it anew.
    int32_t compare_value = 0;                 ///< 258 without a table: the value last written
    // Empty until the first read after a build, a 258 write or a reset, so that first read has no
    // lower bound to meet.
    std::optional<int32_t> last_compare_read;  ///< 258 as last read while this table was loaded
};

// Closing clears only open. Parameters and tables stay in the model until a reset, so they are
// expected to outlast a close and a reopen.
struct BoardModel {
    bool open = false;
    std::array<AxisModel, kAxisCount> axes;
};

// Pads to at least four digits and lets longer values grow: 0 gives 0x0000 and 0x12345 gives
// 0x12345. The longest text, ten characters and the terminator, fits the buffer.
std::string Hex(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04" PRIx32, status);
    return text;
}

// Trace lines show 32-bit words as signed numbers, so a selection of 0xFFFFFFFF must be expected
// as -1.
std::string Signed(uint32_t word) {
    return std::to_string(static_cast<int32_t>(word));
}

// The table argument as a trace shows it when the call read the first read entries.
std::string TableText(const int32_t* table, uint32_t count, uint32_t read) {
    if (table == nullptr) {
        return "NULL";
    }
    // With entries 10 and 7 read out of a count of 5 the text is [10 7 <3 not read>]; with none
    // read it is [<5 not read>], and a count of 0 gives []. The loop stops at read, not count,
    // because count may exceed the array.
    std::string text = "[";
    for (uint32_t i = 0; i < read; ++i) {
        text += (i > 0 ? " " : "") + std::to_string(table[i]);
    }
    if (read < count) {
        text += (read > 0 ? " <" : "<") + std::to_string(count - read) + " not read>";
    }
    return text + "]";
}

// One fuzz run. Each operation method draws its arguments, predicts the status from the model,
// makes the call through check_call, and updates the model only when the call succeeded. A refused
// call therefore leaves model and module in step.
class Session {
public:
    // The initialisers run in the order the members are declared: input_ must exist before
    // draw_settings consumes from it, and settings_ and trace_ before module_ receives them.
    explicit Session(FuzzedDataProvider& input)
        : input_(input), settings_(draw_settings()), module_(settings_, &trace_) {}

    void run() {
        // The last call may run out of bytes halfway through its draws; the provider then returns
        // the lowest value of each range, so the call is still complete and repeatable.
        for (std::size_t call = 0; call < kCallsMax && input_.remaining_bytes() > 0; ++call) {
            // Time moves only here, between calls, so the prediction, the call and the expected
            // trace line all use the same now_s_.
            advance_time();
            switch (draw_operation()) {
                case Operation::kDevOpen:
                    dev_open();
                    break;
                case Operation::kDevClose:
                    dev_close();
                    break;
                case Operation::kReset:
                    reset();
                    break;
                case Operation::kRdReg:
                    read_register();
                    break;
                case Operation::kWrReg:
                    write_register();
                    break;
                case Operation::kEnableEvent:
                    enable_event();
                    break;
                case Operation::kBuildCompTable:
                    build_compare_table();
                    break;
                case Operation::kAxisParaSet:
                    set_axis_parameters();
                    break;
                case Operation::kPtp:
                    start_move();
                    break;
                case Operation::kExtMode:
                    set_external_mode();
                    break;
                case Operation::kGetAxisState:
                    get_axis_state();
                    break;
            }
        }
    }

private:
    Operation draw_operation() {
        // The cast relies on the operations being numbered from 0 to kOperationCount - 1 without
        // gaps, as does the indexing of calls_.
        return static_cast<Operation>(
            input_.ConsumeIntegralInRange<std::size_t>(0, kOperationCount - 1));
    }

    Settings draw_settings() {
        Settings settings;
        settings.installed_boards = input_.ConsumeIntegral<uint16_t>();
        // One value in sixteen makes the settings unreadable. Every open is then predicted to be
        // refused, so no board opens for the whole session.
        settings.readable = input_.ConsumeIntegralInRange(0, 15) != 0;
        if (input_.ConsumeBool()) {
            // Starts at 1 and ends at INT32_MAX, so negating it for the lower switch in
            // get_axis_state cannot overflow.
            settings.limit_pulses = input_.ConsumeIntegralInRange<int32_t>(1, INT32_MAX);
        }
        // Up to three rules, possibly for the same operation. Their order matters, because
        // injected takes the first that matches.
        for (int rule = input_.ConsumeIntegralInRange(0, 3); rule > 0; --rule) {
            FailRule fail;
            fail.operation = draw_operation();
            // A rule left without a call number applies to every call of its operation. Numbers
            // start at 1 because injected increments its counter before comparing.
            if (input_.ConsumeBool()) {
                fail.call_number = input_.ConsumeIntegralInRange<uint64_t>(1, 8);
            }
            // Never 0, the success status: an injected 0 would look like a call that had done its
            // work.
            fail.status = input_.ConsumeIntegralInRange<uint32_t>(1, UINT32_MAX);
            settings.fail_rules.push_back(fail);
        }
        return settings;
    }

    // Aborting makes the fuzzer keep the input that led here. The last trace line is printed to
    // show which call was the latest one traced.
    void require(bool holds, const char* what) const {
        if (!holds) {
            std::fprintf(stderr, "%s\nlast trace line: %s\n", what,
                         trace_.lines.empty() ? "(none)" : trace_.lines.back().c_str());
            std::abort();
        }
    }

    // Time stands, steps by milliseconds or jumps by up to a million seconds.
    void advance_time() {
        // A step of 0 keeps the time, 199 adds 0.199 s, and 200 to 255 draw a jump in whole
        // seconds. Time never runs backwards.
        const uint8_t step = input_.ConsumeIntegral<uint8_t>();
        if (step < 200) {
            now_s_ += step * 1e-3;
        } else {
            now_s_ += input_.ConsumeIntegralInRange<uint32_t>(0, 1000000);
        }
    }

    // Mostly boards 0 to 3, where most calls meet an open board; now and then up to 31.
    uint8_t draw_board() {
        // Values from 224 to 255 cover 0 to 31 once each, since 224 % 32 is 0 and 255 % 32 is 31.
        const uint8_t drawn = input_.ConsumeIntegral<uint8_t>();
        return drawn < 224 ? drawn % 4 : drawn % 32;
    }

    // Mostly a selection of 0 to 15, now and then any word.
    uint32_t draw_axes() {
        // The range includes 0, so the empty selection is tried often. The full-word draw reaches
        // selections with bits above the four axes.
        return input_.ConsumeIntegral<uint8_t>() < 240
                   ? input_.ConsumeIntegralInRange<uint32_t>(0, QZT6150_AXIS_ALL)
                   : input_.ConsumeIntegral<uint32_t>();
    }

    // Mostly one of values, now and then any word.
    template <std::size_t N>
    uint32_t draw_one_of(const uint32_t (&values)[N]) {
        return input_.ConsumeIntegral<uint8_t>() < 224 ? input_.PickValueInArray(values)
                                                       : input_.ConsumeIntegral<uint32_t>();
    }

    // The failure injected into this call of operation, counting the call.
    std::optional<uint32_t> injected(Operation operation) {
        // Counts before any other test, so refused calls count too: a rule for call 3 hits the
        // third attempt, whatever became of the first two. This must run exactly once per module
        // call, which check_call ensures.
        const uint64_t call = ++calls_[static_cast<std::size_t>(operation)];
        // Unreadable settings carry no usable rules, so the normal check order decides the status.
        if (!settings_.readable) {
            return std::nullopt;
        }
        for (const FailRule& rule : settings_.fail_rules) {
            if (rule.operation == operation && (!rule.call_number || *rule.call_number == call)) {
                return rule.status;
            }
        }
        return std::nullopt;
    }

    // The status of the board checks, and of the axis checks when a selection is passed.
    QZTM6150SimStatus selection_status(uint8_t board, std::optional<uint32_t> axes,
                                       bool single) const {
        // The order is part of what is tested: with several faults at once, the first one here
        // must be reported. The range test also has to come first because boards_ is indexed right
        // after it.
        if (board >= kBoardCount) {
            return QZTM6150SIM_BOARD_OUT_OF_RANGE;
        }
        if (!boards_[board].open) {
            return QZTM6150SIM_BOARD_NOT_OPEN;
        }
        // Closing and resetting pass no selection and skip both axis checks; an empty optional is
        // not the same as a selection of 0, which is refused.
        if (axes && (*axes == 0 || *axes > QZT6150_AXIS_ALL)) {
            return QZTM6150SIM_AXIS_SELECTION_INVALID;
        }
        // Each axis is one bit, so a selection of 3 names two axes and is refused here, while 4
        // names one and passes.
        if (axes && single && std::bitset<32>(*axes).count() > 1) {
            return QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE;
        }
        return QZTM6150SIM_SUCCESS;
    }

    static bool selects(uint32_t axes, std::size_t axis) { return (axes >> axis) & 1U; }

    // The axis of a selection of one.
    static std::size_t single_axis(uint32_t axes) {
        // Finds the lowest set bit: a selection of 4 gives axis 2. It needs at least one set bit,
        // so callers use it only after a call that requires a single axis has succeeded.
        std::size_t axis = 0;
        while (!selects(axes, axis)) {
            ++axis;
        }
        return axis;
    }

    static bool ends_with(const std::string& text, const std::string& end) {
        // The size test comes first because the unsigned subtraction would wrap for a text shorter
        // than end.
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Asks the module's own move record rather than the model, which keeps no moves. Callers
    // evaluate it before making the call and only once the board number has passed its range
    // check.
    bool any_moving(uint8_t board, uint32_t axes) const {
        for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
            if (selects(axes, axis) &&
                axis_move_running_at(module_.board_state(board).axes[axis].move, now_s_)) {
                return true;
            }
        }
        return false;
    }

    // Calls call, which returns the status, and checks the status against expected (or the
    // failure injected, which injected_ then tells), that a refusal left the board as it was, and
    // that the call traced one line of its time, name, first arguments and status. Returns the
    // status.
    template <typename Call>
    uint32_t check_call(Operation operation, uint8_t board, QZTM6150SimStatus expected,
                        const std::string& arguments, Call call) {
        const std::optional<uint32_t> failure = injected(operation);
        // Kept for build_compare_table, which must know after the call whether the failure was
        // injected. It holds only until the next check_call.
        injected_ = failure.has_value();
        // An injected failure outranks every other check, even that of a board number out of
        // range.
        const uint32_t predicted = failure ? *failure : static_cast<uint32_t>(expected);
        // A copy taken before the call, to compare afterwards. A board number out of range has no
        // state to copy, so the comparison is skipped for it.
        const std::optional<Board> before =
            board < kBoardCount ? std::optional<Board>(module_.board_state(board)) : std::nullopt;
        const uint32_t status = call();
        // Past this point a success also means that the prediction was success and nothing was
        // injected, since injected statuses are never 0. Callers rely on this when they update the
        // model or look up the single axis.
        require(status == predicted, "the status is not the one the check order gives");
        if (status != QZTM6150SIM_SUCCESS && before) {
            require(module_.board_state(board) == *before, "a refusal changed the board");
        }
        // The expected total grows by one per call, so both a missing line and a second line fail
        // here.
        require(trace_.lines.size() == ++lines_traced_, "not one trace line for the call");
        char time[64];
        std::snprintf(time, sizeof time, "%.6f ", now_s_);
        const std::string& line = trace_.lines.back();
        // Covers only the arguments the caller listed, which may be just the first ones.
        // Operations with more to show check the end of the line themselves.
        const std::string head = time + std::string(operation_name(operation)) + "(" + arguments;
        const std::string tail = ") = " + Hex(status);
        require(line.compare(0, head.size(), head) == 0, "the trace line starts wrong");
        // Searched for after the head and not required at the very end, because a successful read
        // appends its result behind the status.
        require(line.find(tail, head.size()) != std::string::npos, "the trace lacks the status");
        return status;
    }

    void dev_open() {
        const uint8_t board = draw_board();
        // Does not use selection_status, which would demand an open board. Opening has its own
        // order: settings, range, installed, already open.
        QZTM6150SimStatus expected = QZTM6150SIM_SUCCESS;
        if (!settings_.readable) {
            expected = QZTM6150SIM_SETTINGS_INVALID;
        } else if (board >= kBoardCount) {
            expected = QZTM6150SIM_BOARD_OUT_OF_RANGE;
        } else if (!settings_.installed_boards.test(board)) {
            expected = QZTM6150SIM_BOARD_NOT_INSTALLED;
        } else if (boards_[board].open) {
            expected = QZTM6150SIM_BOARD_ALREADY_OPEN;
        }
        const uint32_t status =
            check_call(Operation::kDevOpen, board, expected, std::to_string(board),
                       [&] { return module_.dev_open(now_s_, board); });
        if (status == QZTM6150SIM_SUCCESS) {
            // The axis models are left alone: whatever was set before an earlier close is still
            // expected to hold.
            boards_[board].open = true;
        }
    }

    void dev_close() {
        const uint8_t board = draw_board();
        const uint32_t status =
            check_call(Operation::kDevClose, board, selection_status(board, std::nullopt, false),
                       std::to_string(board), [&] { return module_.dev_close(now_s_, board); });
        if (status == QZTM6150SIM_SUCCESS) {
            boards_[board].open = false;
        }
    }

    void reset() {
        const uint8_t board = draw_board();
        // Predicted to succeed on any open board, even while its axes are moving.
        const uint32_t status =
            check_call(Operation::kReset, board, selection_status(board, std::nullopt, false),
                       std::to_string(board), [&] { return module_.reset(now_s_, board); });
        if (status == QZTM6150SIM_SUCCESS) {
            // The board stays open; only its axes return to their defaults, so moves again need
            // parameters and 258 is expected to read 0.
            boards_[board].axes = {};
            for (const Axis& axis : module_.board_state(board).axes) {
                require(axis == Axis(), "a reset left an axis off its power-on state");
            }
        }
    }

    void read_register() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const uint32_t reg = draw_one_of(kRegisters);
        // One draw in 32 passes a null address. Since the register is checked first, an unknown
        // register with a null address must be reported as unknown.
        const bool null_word = input_.ConsumeIntegral<uint8_t>() < 8;
        QZTM6150SimStatus expected = selection_status(board, axes, true);
        if (expected == QZTM6150SIM_SUCCESS &&
            std::find(std::begin(kRegisters), std::end(kRegisters), reg) == std::end(kRegisters)) {
            expected = QZTM6150SIM_REGISTER_UNKNOWN;
        } else if (expected == QZTM6150SIM_SUCCESS && null_word) {
            expected = QZTM6150SIM_NULL_ADDRESS;
        }
        uint32_t word = kUntouchedWord;
        const uint32_t status = check_call(
            Operation::kRdReg, board, expected,
            std::to_string(board) + ", " + Signed(axes) + ", " + Signed(reg), [&] {
                return module_.read_register(now_s_, board, axes, reg, null_word ? nullptr : &word);
            });
        if (status != QZTM6150SIM_SUCCESS) {
            require(word == kUntouchedWord, "a refused read wrote the word");
            return;
        }
        require(ends_with(trace_.lines.back(), ") = 0x0000 -> " + Signed(word)),
                "the trace line does not end with the word read");
        const std::size_t axis = single_axis(axes);
        const AxisMove& move = module_.board_state(board).axes[axis].move;
        AxisModel& model = boards_[board].axes[axis];
        const auto value = static_cast<int32_t>(word);
        // Taking the smaller and the larger end makes the check hold in both directions: a move
        // from 0 to -500 allows -500 to 0. Registers 532 and 534 match no branch, so their values
        // are checked only against the trace.
        if (reg == QZT6150_REG_LOGICAL_POSITION) {
            require(value >= std::min(move.start_pulses, move.stop_pulses) &&
                        value <= std::max(move.start_pulses, move.stop_pulses),
                    "a position read lies past its move");
        } else if (reg == QZT6150_REG_COMPARE_VALUE && model.table.empty()) {
            require(value == model.compare_value, "258 without a table is not the value written");
        } else if (reg == QZT6150_REG_COMPARE_VALUE) {
            // Holds from the first read after a build: the module must return an entry even before
            // any position has been passed.
            require(std::binary_search(model.table.begin(), model.table.end(), value),
                    "the compare value is no entry of the table");
            // Repeating the same entry is fine, since the axis may not have advanced between two
            // reads; only a smaller one fails.
            require(!model.last_compare_read || value >= *model.last_compare_read,
                    "the compare value stepped back");
            model.last_compare_read = value;
        }
    }

    void write_register() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const uint32_t reg = draw_one_of(kRegisters);
        const uint32_t value = input_.ConsumeIntegral<uint32_t>();
        // Only the position and compare registers are refused during a move. A single moving axis
        // in the selection is enough to refuse the write for all of them.
        const bool live = reg == QZT6150_REG_LOGICAL_POSITION || reg == QZT6150_REG_COMPARE_VALUE;
        QZTM6150SimStatus expected = selection_status(board, axes, false);
        if (expected == QZTM6150SIM_SUCCESS &&
            std::find(std::begin(kRegisters), std::end(kRegisters), reg) == std::end(kRegisters)) {
            expected = QZTM6150SIM_REGISTER_UNKNOWN;
        } else if (expected == QZTM6150SIM_SUCCESS && live && any_moving(board, axes)) {
            expected = QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING;
        }
        const uint32_t status = check_call(
            Operation::kWrReg, board, expected,
            std::to_string(board) + ", " + Signed(axes) + ", " + Signed(reg) + ", " + Signed(value),
            [&] { return module_.write_register(now_s_, board, axes, reg, value); });
        // Only a compare write changes the model. A position write needs no record, because
        // position reads are checked against the module's own move.
        if (status == QZTM6150SIM_SUCCESS && reg == QZT6150_REG_COMPARE_VALUE) {
            for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
                if (selects(axes, axis)) {
                    AxisModel& model = boards_[board].axes[axis];
                    // The write replaces the table: until the next build, reads of 258 must return
                    // exactly this value.
                    model.table.clear();
                    model.compare_value = static_cast<int32_t>(value);
                    model.last_compare_read.reset();
                }
            }
        }
    }

    void enable_event() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        EventValues events;
        for (uint32_t& event : events) {
            // Any word is accepted here: the predicted status depends only on the board and the
            // selection.
            event = input_.ConsumeIntegral<uint32_t>();
        }
        check_call(Operation::kEnableEvent, board, selection_status(board, axes, false),
                   std::to_string(board) + ", " + Signed(axes),
                   [&] { return module_.enable_event(now_s_, board, axes, events); });
    }

    // The table lies in an array of exactly its drawn size. The count passed is that size, a
    // smaller one, or (when the array holds an entry out of order, where the module stops) any
    // larger one, as a caller's wrong count would be.
    void build_compare_table() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const bool null_table = input_.ConsumeIntegral<uint8_t>() < 8;
        std::vector<int32_t> array(input_.ConsumeIntegralInRange<std::size_t>(0, kTableEntriesMax));
        // Held in 64 bits so that adding a step near the 32-bit limits cannot overflow before the
        // clamp.
        int64_t entry = input_.ConsumeIntegral<int32_t>();
        for (int32_t& stored : array) {
            stored = static_cast<int32_t>(std::clamp<int64_t>(entry, INT32_MIN, INT32_MAX));
            // Most steps go up, and one of 0 or less breaks the order. The clamp can break it too:
            // after INT32_MAX, any upward step stores INT32_MAX again, and equal entries are not
            // ascending.
            entry = stored + input_.ConsumeIntegralInRange<int64_t>(-10, 5000);
        }
        const auto size = static_cast<uint32_t>(array.size());
        uint32_t out_of_order = 1;  // index of the first entry not above the one before it
        // For 5, 9, 9, 12 this stops at index 2. In an ascending array it ends at size, and with
        // no entry or one it stays at 1; either way the result is not below size, which means no
        // break.
        while (out_of_order < size && array[out_of_order] > array[out_of_order - 1]) {
            ++out_of_order;
        }
        uint32_t count = input_.ConsumeIntegralInRange<uint32_t>(0, size);
        // A count beyond the array is passed only when the order breaks inside it. In an ascending
        // array the module would have no reason to stop before reading past the end.
        if (out_of_order < size && input_.ConsumeBool()) {
            count = input_.ConsumeIntegralInRange<uint32_t>(size, UINT32_MAX);
        }
        const int32_t* table = null_table ? nullptr : array.data();

        QZTM6150SimStatus expected = selection_status(board, axes, true);
        uint32_t read = 0;  // entries the call reads deciding it
        // Tests the pointer and not null_table, because data() of an empty vector may itself be
        // null; the call is then refused for the address before its count of 0 is looked at.
        if (expected == QZTM6150SIM_SUCCESS && table == nullptr) {
            expected = QZTM6150SIM_NULL_ADDRESS;
        } else if (expected == QZTM6150SIM_SUCCESS && count == 0) {
            // Only a break inside the count matters: with 5, 9, 9, 12 a count of 2 is accepted and
            // reads two entries, while a count of 4 is refused.
            expected = QZTM6150SIM_TABLE_EMPTY;
        } else if (expected == QZTM6150SIM_SUCCESS && out_of_order < count) {
            expected = QZTM6150SIM_TABLE_NOT_ASCENDING;
            // The offending entry has to be read to be found out of order, so a break at index 2
            // means three entries were read.
            read = out_of_order + 1;
        } else if (expected == QZTM6150SIM_SUCCESS) {
            read = count;
        }
        const uint32_t status = check_call(
            Operation::kBuildCompTable, board, expected,
            std::to_string(board) + ", " + Signed(axes),
            [&] { return module_.build_compare_table(now_s_, board, axes, table, count); });
        // An injected failure comes before the table is looked at, so no entry may be shown. This
        // has to follow check_call, which sets injected_.
        const std::string shown = TableText(table, count, injected_ ? 0 : read);
        require(ends_with(trace_.lines.back(),
                          ", " + shown + ", " + Signed(count) + ") = " + Hex(status)),
                "the trace shows other entries of the table than the call read");
        if (status == QZTM6150SIM_SUCCESS) {
            AxisModel& model = boards_[board].axes[single_axis(axes)];
            // Copying count entries stays inside the array: a larger count is drawn only with a
            // break in the order, and that is refused.
            model.table.assign(table, table + count);
            // The new table may start below the last value read from the old one, so the rule
            // against stepping back starts afresh.
            model.last_compare_read.reset();
        }
    }

    SpeedParameters draw_parameters() {
        // Half of the draws use the demo values, which pass every check, so that moves get
        // started. Five uniformly random words would pass only about once in 96 draws.
        if (input_.ConsumeIntegral<uint8_t>() < 128) {
            return {kDemoStartSpeed_pps, kDemoDriveSpeed_pps, kDemoMaxDriveSpeed_pps,
                    kDemoAccel_pps2, kDemoAccelRate_pps3};
        }
        SpeedParameters parameters;
        for (int32_t* field : {&parameters.start_speed_pps, &parameters.drive_speed_pps,
                               &parameters.max_drive_speed_pps, &parameters.accel_pps2,
                               &parameters.accel_rate_pps3}) {
            *field = input_.ConsumeIntegral<int32_t>();
        }
        return parameters;
    }

    QZTM6150SimStatus parameters_status(uint32_t mode, const SpeedParameters& p) const {
        if (mode != QZT6150_ACC_T_CURVE) {
            return QZTM6150SIM_ACC_MODE_UNSUPPORTED;
        }
        // The acceleration rate is left out on purpose of the prediction: with the T curve, any
        // value of it must be accepted, even a negative one.
        if (p.start_speed_pps <= 0 || p.drive_speed_pps <= 0 || p.max_drive_speed_pps <= 0 ||
            p.accel_pps2 <= 0) {
            return QZTM6150SIM_SPEED_NOT_POSITIVE;
        }
        // Equal speeds pass both comparisons, so start, drive and maximum may all be the same.
        if (p.start_speed_pps > p.drive_speed_pps) {
            return QZTM6150SIM_START_ABOVE_DRIVE;
        }
        return p.drive_speed_pps > p.max_drive_speed_pps ? QZTM6150SIM_DRIVE_ABOVE_MAXIMUM
                                                         : QZTM6150SIM_SUCCESS;
    }

    void set_axis_parameters() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const uint32_t mode =
            input_.ConsumeBool() ? QZT6150_ACC_T_CURVE : input_.ConsumeIntegral<uint32_t>();
        const SpeedParameters parameters = draw_parameters();
        QZTM6150SimStatus expected = selection_status(board, axes, false);
        if (expected == QZTM6150SIM_SUCCESS) {
            expected = parameters_status(mode, parameters);
        }
        const uint32_t status = check_call(
            Operation::kAxisParaSet, board, expected,
            std::to_string(board) + ", " + Signed(axes) + ", " + Signed(mode),
            [&] { return module_.set_axis_parameters(now_s_, board, axes, mode, parameters); });
        // The model notes only that parameters exist, not their values. They may be set during a
        // move, as no prediction here asks whether the axis is moving.
        if (status == QZTM6150SIM_SUCCESS) {
            for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
                if (selects(axes, axis)) {
                    boards_[board].axes[axis].has_parameters = true;
                }
            }
        }
    }

    // The move's argument checks, on an open board and a valid selection.
    QZTM6150SimStatus move_status(uint8_t board, uint32_t axes, uint32_t mode) const {
        if (mode != QZT6150_MOVE_RELATIVE) {
            return QZTM6150SIM_MOVE_MODE_UNSUPPORTED;
        }
        // One selected axis without parameters refuses the whole move. This is tested before
        // motion, so it wins when another selected axis is still moving.
        for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
            if (selects(axes, axis) && !boards_[board].axes[axis].has_parameters) {
                return QZTM6150SIM_PARAMETERS_NOT_SET;
            }
        }
        return any_moving(board, axes) ? QZTM6150SIM_AXIS_MOVING : QZTM6150SIM_SUCCESS;
    }

    void start_move() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const uint32_t mode =
            input_.ConsumeBool() ? QZT6150_MOVE_RELATIVE : input_.ConsumeIntegral<uint32_t>();
        MoveDistances distances;
        for (int32_t& distance : distances) {
            // At the demo drive speed of 8000 pulses per second, 100000 pulses take at least 12.5
            // s, so such a move can span many millisecond steps, while a large jump in time
            // finishes it. The full-range draw tries the extremes.
            distance = input_.ConsumeBool() ? input_.ConsumeIntegralInRange(-100000, 100000)
                                            : input_.ConsumeIntegral<int32_t>();
        }
        QZTM6150SimStatus expected = selection_status(board, axes, false);
        if (expected == QZTM6150SIM_SUCCESS) {
            expected = move_status(board, axes, mode);
        }
        check_call(Operation::kPtp, board, expected,
                   std::to_string(board) + ", " + Signed(axes) + ", " + Signed(mode),
                   [&] { return module_.start_move(now_s_, board, axes, mode, distances); });
    }

    void set_external_mode() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const uint32_t mode = draw_one_of(kExtModes);
        const uint32_t value = input_.ConsumeIntegral<uint32_t>();
        QZTM6150SimStatus expected = selection_status(board, axes, false);
        // The mode is the only argument that can refuse the call: value may be any word, and a
        // moving axis is no obstacle.
        if (expected == QZTM6150SIM_SUCCESS &&
            std::find(std::begin(kExtModes), std::end(kExtModes), mode) == std::end(kExtModes)) {
            expected = QZTM6150SIM_EXT_MODE_UNSUPPORTED;
        }
        check_call(Operation::kExtMode, board, expected,
                   std::to_string(board) + ", " + Signed(axes) + ", " + Signed(mode) + ", " +
                       Signed(value),
                   [&] { return module_.set_external_mode(now_s_, board, axes, mode, value); });
    }

    void get_axis_state() {
        const uint8_t board = draw_board();
        const uint32_t axes = draw_axes();
        const bool null_state = input_.ConsumeIntegral<uint8_t>() < 8;
        QZTM6150SimStatus expected = selection_status(board, axes, true);
        if (expected == QZTM6150SIM_SUCCESS && null_state) {
            expected = QZTM6150SIM_NULL_ADDRESS;
        }
        // A successful read may not leave these in moving and at_limit, which must be 0 or 1, so
        // the values also expose a success that wrote nothing.
        const QZTM6150SimAxisState untouched = {-1, -1, 2, 2};
        QZTM6150SimAxisState state = untouched;
        const uint32_t status = check_call(
            Operation::kGetAxisState, board, expected, std::to_string(board) + ", " + Signed(axes),
            [&] {
                return module_.get_axis_state(now_s_, board, axes, null_state ? nullptr : &state);
            });
        if (status != QZTM6150SIM_SUCCESS) {
            require(state.position == untouched.position && state.target == untouched.target &&
                        state.moving == untouched.moving && state.at_limit == untouched.at_limit,
                    "a refused axis state read wrote the state");
            return;
        }
        require(ends_with(trace_.lines.back(), ") = 0x0000 -> position " +
                                                   std::to_string(state.position) + ", target " +
                                                   std::to_string(state.target) + ", moving " +
                                                   std::to_string(state.moving) + ", at_limit " +
                                                   std::to_string(state.at_limit)),
                "the trace line does not end with the state read");
        const AxisMove& move = module_.board_state(board).axes[single_axis(axes)].move;
        require(state.position >= std::min(move.start_pulses, move.stop_pulses) &&
                    state.position <= std::max(move.start_pulses, move.stop_pulses),
                "an axis state's position lies past its move");
        require(state.moving <= 1 && state.at_limit <= 1, "moving or at_limit is not 0 or 1");
        // Exactly one of three cases must fit: still moving, stopped short by a limit switch, or
        // standing on the target.
        if (state.moving == 1) {
            require(state.at_limit == 0, "a running move is at a limit");
            require(state.position != state.target, "a running move stands on its target");
        } else if (state.at_limit == 1) {
            // Without configured limits no axis may report at_limit. With a limit of 5000 the
            // position must be 5000 or more, or -5000 or less.
            require(settings_.limit_pulses && (state.position >= *settings_.limit_pulses ||
                                               state.position <= -*settings_.limit_pulses),
                    "a move stopped by a limit switch stands inside the switches");
            require(state.position != state.target, "a move stopped short stands on its target");
        } else {
            require(state.position == state.target, "a move that ended stands off its target");
        }
    }

    // Declared first because the settings are drawn from it during construction. The provider
    // belongs to the caller and must outlive the session.
    FuzzedDataProvider& input_;
    Settings settings_;
    double now_s_ = 0;  ///< module time of the next call, seconds
    // Declared before module_, which holds its address, so it is built earlier and destroyed
    // later.
    CollectedTrace trace_;
    Module module_;
    std::array<BoardModel, kBoardCount> boards_;
    // Attempts per operation, refused ones included; the call numbers of the failure rules refer
    // to these.
    std::array<uint64_t, kOperationCount> calls_{};
    std::size_t lines_traced_ = 0;
    bool injected_ = false;  ///< whether the last call checked failed by injection
};

}  // namespace
}  // namespace qztsim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Each input gets a fresh session, and nothing is carried over from earlier ones, so a failing
    // input reproduces on its own.
    qztsim::Session(input).run();
    return 0;
}
