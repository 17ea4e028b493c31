"""What a trace shows of one axis: its position and compare reads, the compare value it held, its
speed, and the marks of move starts, failed calls and limit-switch stops."""
from dataclasses import dataclass
from typing import List, NamedTuple, Optional, Tuple

import numpy as np

from .compare_held import held_steps
from .trace_file import (AXIS_PARA_SET, GET_AXIS_STATE, OPERATIONS, READ_REGISTER,
                         START_SPEED_ARGUMENT, Trace, TraceError)

AXIS_NAMES = "XYZU"  # bit 0 to bit 3 of an axis selection
REGISTER_POSITION = 257
REGISTER_COMPARE = 258
FIRST_DISTANCE_ARGUMENT = 3  # QZT6150MotPtp(board, axis, mode, x, y, z, u)
WRITTEN_VALUE_ARGUMENT = 3  # QZT6150MotWrReg(board, axis, register, value)
TRACE_CLOCK_STEP_S = 1e-6  # times are shown to the microsecond, each rounded by up to half of it
AXIS_SELECTION_MAX = 0xF
RESET = OPERATIONS.index("QZT6150MotReset")
WRITE_REGISTER = OPERATIONS.index("QZT6150MotWrReg")
BUILD_COMPARE_TABLE = OPERATIONS.index("QZT6150BuildCompTable")
PTP = OPERATIONS.index("QZT6150MotPtp")

# A long trace gives a read or a failure per call: those are kept as arrays, one per field.


class Series(NamedTuple):
    """Values against time: their times in seconds and the values, of reads or of steps."""
    time_s: np.ndarray
    value: np.ndarray


class _SampleStates(NamedTuple):
    """What the axis state reads among the position samples showed, a field a sample: whether the
    sample is one, and its moving, at_limit and target (False and 0 for a register read)."""
    shown: np.ndarray
    moving: np.ndarray
    at_limit: np.ndarray
    target: np.ndarray


class Speeds(NamedTuple):
    """The mean speeds between consecutive position reads, in pulses per second, each from the
    time of one read to that of the next."""
    start_s: np.ndarray
    end_s: np.ndarray
    speed_pps: np.ndarray


class FailedCalls(NamedTuple):
    """Calls on the board that returned a status other than 0: their times, operations (indices in
    OPERATIONS) and statuses."""
    time_s: np.ndarray
    operation: np.ndarray
    status: np.ndarray


class MoveStart(NamedTuple):
    """A QZT6150MotPtp that started the axis; `distance` in pulses."""
    time_s: float
    distance: int


class LimitStop(NamedTuple):
    """A move whose position came to stand short of its target: `time_s` is the first read that
    saw the axis stand at `position`; positions in pulses."""
    time_s: float
    position: int
    target: int


@dataclass
class AxisRun:
    """Everything the plot shows of one axis; times in simulated seconds, positions in pulses.
    `calls` counts the trace's calls, on every board and axis; `compare_table` says whether a
    compare table was loaded on the axis. `positions` are the reads of 257 and the positions of the
    axis state reads, `compare_values` the reads of 258, `compare_held` the steps of the compare
    value held between reads where the trace holds the table (see held_steps), a gap after each
    stretch."""
    board: int
    axis: str
    calls: int
    compare_table: bool
    positions: Series
    compare_values: Series
    compare_held: Series
    speeds: Speeds
    move_starts: List[MoveStart]
    failed_calls: FailedCalls
    limit_stops: List[LimitStop]


def choose_axis(trace: Trace, board: Optional[int] = None,
                axis: Optional[str] = None) -> Tuple[int, str]:
    """Returns the (board, axis name) whose registers 257 or 258 or whose state the trace reads
    successfully, among those `board` and `axis` allow. Raises TraceError when there is none, or
    several."""
    reads = trace.arguments[_series_reads(trace)]
    # A successful read selects one axis, a bit of the four below the board.
    boards_axes = np.unique(reads[:, 0].astype(np.int64) << 4 | reads[:, 1])
    read = sorted((int(key >> 4), _axis_name(int(key & AXIS_SELECTION_MAX))) for key in boards_axes)
    allowed = [(b, a) for b, a in read if board in (None, b) and axis in (None, a)]
    if len(allowed) == 1:
        return allowed[0]
    if not allowed:
        wanted = " ".join(([] if board is None else [f"board {board}"])
                          + ([] if axis is None else [f"axis {axis}"]))
        raise TraceError(trace.path, "no successful read of register 257 or 258 or of an axis "
                         "state" + (f" for {wanted}" if wanted else ""))
    listed = ", ".join(f"board {b} axis {a}" for b, a in allowed)
    raise TraceError(trace.path,
                     f"reads of several axes ({listed}): choose one with --board and --axis")


def axis_run(trace: Trace, board: int, axis: str) -> AxisRun:
    """Returns what `trace` shows of `axis` ("X" to "U") on `board`.

    Every position the axis stands at is known from the trace alone: 0 when the library loads and
    after a reset, the word of a write of 257, the word of a read or a state's position, and after
    a move its target. A move stopped by a limit switch has no line of its own; an axis state read
    once the move has ended says so in its at_limit, and without one the move shows as its last
    reads standing at one position short of the target, over more time than one pulse takes at the
    move's start speed SV (the slowest it runs) plus the trace clock's step, or at two reads or more
    where the trace gives the axis no SV. Speeds are not taken across a reset or a write of 257,
    which set the position without moving the axis."""
    bit = 1 << AXIS_NAMES.index(axis)
    # What each call is to the axis; then the rows of those calls.
    selection = trace.arguments[:, 1]
    register = trace.arguments[:, 2]
    operation = trace.operation
    on_board = trace.arguments[:, 0] == board
    succeeded = on_board & (trace.status == 0)
    selects_axis = (selection & bit) != 0
    reads = _series_reads(trace) & on_board & (selection == bit)
    state_reads = reads & (operation == GET_AXIS_STATE)
    # A failure is shown unless a valid axis selection leaves this axis out. A call of one argument
    # has selection 0 in the table: none that is valid, so it is shown, as it has no axis.
    failed = on_board & (trace.status != 0) & (
        selects_axis | (selection <= 0) | (selection > AXIS_SELECTION_MAX))
    # Calls that set the position without moving the axis: a reset, a write of 257.
    position_set = succeeded & ((operation == RESET) | (
        (operation == WRITE_REGISTER) & selects_axis & (register == REGISTER_POSITION)))
    speed_set = succeeded & (operation == AXIS_PARA_SET) & selects_axis
    moves = succeeded & (operation == PTP) & selects_axis
    table_loads = succeeded & (operation == BUILD_COMPARE_TABLE) & (selection == bit)
    # Calls after which the axis holds no table it held before: a new table, a write of 258, a
    # reset.
    table_ends = table_loads | (succeeded & (operation == RESET)) | (
        succeeded & (operation == WRITE_REGISTER) & selects_axis & (register == REGISTER_COMPARE))

    def rows(calls):
        return np.flatnonzero(calls[trace.call])

    position_rows = rows((reads & (register == REGISTER_POSITION)) | state_reads)
    compare_rows = rows(reads & (register == REGISTER_COMPARE))
    failed_rows = rows(failed)
    position_set_rows = rows(position_set)
    positions = Series(trace.time_s[position_rows], trace.word[position_rows])
    compare_values = Series(trace.time_s[compare_rows], trace.word[compare_rows])
    # The stretches of position samples that no call setting the position parts.
    stretch = np.searchsorted(position_set_rows, position_rows)
    move_starts, limit_stops = _moves(trace, rows(position_set | speed_set | moves), positions,
                                      position_rows, _sample_states(trace, position_rows),
                                      AXIS_NAMES.index(axis))
    write_rows = rows(position_set & (operation == WRITE_REGISTER))
    writes = Series(trace.time_s[write_rows],
                    trace.arguments[trace.call[write_rows], WRITTEN_VALUE_ARGUMENT])
    load_rows = rows(table_loads)
    held = _compare_held(trace, load_rows, rows(table_ends),
                         _Observed(positions, position_rows), stretch,
                         _Observed(compare_values, compare_rows), _Observed(writes, write_rows))
    failed_calls = trace.call[failed_rows]
    return AxisRun(board, axis, len(trace), bool(len(load_rows)), positions,
                   compare_values, held, _speeds(positions, stretch), move_starts,
                   FailedCalls(trace.time_s[failed_rows], operation[failed_calls],
                               trace.status[failed_calls]), limit_stops)


def _sample_states(trace: Trace, position_rows) -> _SampleStates:
    """Returns what the axis state reads among the position samples at `position_rows` showed."""
    states = trace.states
    if not len(states.row):
        none = np.zeros(len(position_rows), dtype=bool)
        return _SampleStates(none, none, none, np.zeros(len(position_rows), dtype=np.int32))
    at = np.minimum(np.searchsorted(states.row, position_rows), len(states.row) - 1)
    shown = states.row[at] == position_rows
    return _SampleStates(shown, shown & states.moving[at], shown & states.at_limit[at],
                         np.where(shown, states.target[at], 0))


class _Observed(NamedTuple):
    """Values of the axis the trace shows, with the rows of the calls that showed them."""
    series: Series
    rows: np.ndarray

    def between(self, first_row: int, end_row: int) -> slice:
        """The entries from rows after `first_row` to rows before `end_row`."""
        return slice(*np.searchsorted(self.rows, (first_row, end_row)))


def _compare_held(trace: Trace, load_rows, end_rows, positions: _Observed, stretch,
                  reads: _Observed, writes: _Observed) -> Series:
    """Returns the steps of the compare value the axis held, table by table: each table loaded at
    one of `load_rows` is held up to the next of `end_rows`, and has steps where the trace shows
    its entries."""
    steps = [(np.zeros(0), np.zeros(0))]
    for load_row in load_rows:
        entries = trace.tables.get(int(trace.call[load_row]))
        if entries is None:
            continue
        later = np.searchsorted(end_rows, load_row, "right")
        end_row = end_rows[later] if later < len(end_rows) else len(trace)
        held = positions.between(load_row, end_row)
        read, written = reads.between(load_row, end_row), writes.between(load_row, end_row)
        steps.append(held_steps(
            entries, (positions.series.time_s[held], positions.series.value[held]), stretch[held],
            (reads.series.time_s[read], reads.series.value[read]),
            (writes.series.time_s[written], writes.series.value[written])))
    return Series(*(np.concatenate(column) for column in zip(*steps)))


def _moves(trace: Trace, events, positions: Series, position_rows, states: _SampleStates,
           axis_index: int) -> Tuple[List[MoveStart], List[LimitStop]]:
    """Returns the move starts and limit stops of the axis from the rows `events` of its calls that
    set its position, its SV or move it, in order, and its position samples (at `position_rows`,
    with what those that are axis states showed)."""
    move_starts, limit_stops = [], []
    known_position, known_row = 0, -1  # the position last known, and the row that made it known
    start_speed_pps = None  # SV of the axis's last successful QZT6150MotAxisParaSet since a reset
    move = None  # (row, target, SV) of the latest move, until a reset, a write of 257 or the next

    def end_move(end_row):
        if move is not None:
            first, last = np.searchsorted(position_rows, (move[0], end_row))
            stop = _limit_stop(positions.time_s[first:last], positions.value[first:last],
                               _SampleStates(*(field[first:last] for field in states)),
                               move[1], move[2])
            if stop is not None:
                limit_stops.append(stop)

    for row in events:
        operation = trace.operation[trace.call[row]]
        arguments = trace.arguments[trace.call[row]]
        if operation == AXIS_PARA_SET:
            start_speed_pps = int(arguments[START_SPEED_ARGUMENT])
            continue
        end_move(row)
        move = None
        if operation == PTP:
            read = np.searchsorted(position_rows, row) - 1
            if read >= 0 and position_rows[read] > known_row:
                known_position = int(positions.value[read])
            distance = int(arguments[FIRST_DISTANCE_ARGUMENT + axis_index])
            known_position = _wrapped(known_position + distance)
            move = (row, known_position, start_speed_pps)
            move_starts.append(MoveStart(float(trace.time_s[row]), distance))
        else:
            known_position = 0 if operation == RESET else _wrapped(int(arguments[3]))
            if operation == RESET:
                start_speed_pps = None
        known_row = row
    end_move(len(trace))
    return move_starts, limit_stops


def _limit_stop(times_s, words, states: _SampleStates, target: int,
                start_speed_pps: Optional[int]) -> Optional[LimitStop]:
    """Returns the stop of a move whose last position samples (`times_s`, `words`, with what those
    that are axis states showed) stand short of its `target`, else None.

    An axis state read after the last that saw the axis moving says whether a limit switch stopped
    it, and short of which target. Without one, the reads decide: a running axis never goes slower
    than SV, so it passes at least one pulse in 1/SV seconds: equal reads further apart than that,
    and than the rounding of their two times, show it standing. Closer ones may be a slow move
    still running. Either way the stop is at the first sample of those that saw it standing."""
    running = np.flatnonzero(states.moving)
    since = running[-1] + 1 if len(running) else 0
    times_s, words = times_s[since:], words[since:]
    if not len(words):
        return None
    moved = np.flatnonzero(words != words[-1])
    first = moved[-1] + 1 if len(moved) else 0
    standing = np.flatnonzero(states.shown[since:])
    if len(standing):
        stopped = since + standing[-1]
        if not states.at_limit[stopped]:
            return None
        return LimitStop(float(times_s[first]), int(words[-1]), int(states.target[stopped]))
    if len(words) < 2 or words[-1] == target or words[-2] != words[-1]:
        return None
    if start_speed_pps is not None:
        pulse_s = 1 / start_speed_pps
        if times_s[-1] - times_s[first] <= pulse_s + TRACE_CLOCK_STEP_S:
            return None
    return LimitStop(float(times_s[first]), int(words[-1]), target)


def _speeds(positions: Series, stretch) -> Speeds:
    """Returns the speeds between consecutive position samples of one `stretch` (each sample's),
    but for two samples in one microsecond of the trace's clock (no speed; the later counts)."""
    times_s = positions.time_s
    taken = np.flatnonzero((stretch[1:] == stretch[:-1]) & (times_s[1:] > times_s[:-1]))
    distance = _wrapped(positions.value[taken + 1].astype(np.int64) - positions.value[taken])
    return Speeds(times_s[taken], times_s[taken + 1],
                  distance / (times_s[taken + 1] - times_s[taken]))


def _series_reads(trace: Trace):
    """Marks the calls that are successful reads of 257 or 258 or of an axis state."""
    return (trace.status == 0) & (
        ((trace.operation == READ_REGISTER)
         & np.isin(trace.arguments[:, 2], (REGISTER_POSITION, REGISTER_COMPARE)))
        | (trace.operation == GET_AXIS_STATE))


def _axis_name(selection: int) -> str:
    """The axis a single-bit selection names (a successful read's, as the trace reader checks)."""
    return AXIS_NAMES[selection.bit_length() - 1]


def _wrapped(value):
    """`value` (an int or an int64 array) as the module's signed 32-bit position counter holds
    it."""
    return (value + 2**31) % 2**32 - 2**31
