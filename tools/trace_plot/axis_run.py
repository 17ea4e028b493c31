"""What a trace shows of one axis: its position and compare reads, its speed, and the marks of
move starts, failed calls and limit-switch stops."""
from dataclasses import dataclass
from typing import List, NamedTuple, Optional, Tuple

import numpy as np

from .trace_file import (AXIS_PARA_SET, OPERATIONS, READ_REGISTER, START_SPEED_ARGUMENT, Trace,
                         TraceError)

AXIS_NAMES = "XYZU"  # bit 0 to bit 3 of an axis selection
REGISTER_POSITION = 257
REGISTER_COMPARE = 258
FIRST_DISTANCE_ARGUMENT = 3  # QZT6150MotPtp(board, axis, mode, x, y, z, u)
TRACE_CLOCK_STEP_S = 1e-6  # times are shown to the microsecond, each rounded by up to half of it
AXIS_SELECTION_MAX = 0xF
RESET = OPERATIONS.index("QZT6150MotReset")
WRITE_REGISTER = OPERATIONS.index("QZT6150MotWrReg")
BUILD_COMPARE_TABLE = OPERATIONS.index("QZT6150BuildCompTable")
PTP = OPERATIONS.index("QZT6150MotPtp")

# A long trace gives a read or a failure per call: those are kept as arrays, one per field.


class Series(NamedTuple):
    """Reads of a register: their times in seconds and the words read."""
    time_s: np.ndarray
    value: np.ndarray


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
    compare table was loaded on the axis."""
    board: int
    axis: str
    calls: int
    compare_table: bool
    positions: Series
    compare_values: Series
    speeds: Speeds
    move_starts: List[MoveStart]
    failed_calls: FailedCalls
    limit_stops: List[LimitStop]


def choose_axis(trace: Trace, board: Optional[int] = None,
                axis: Optional[str] = None) -> Tuple[int, str]:
    """Returns the (board, axis name) whose registers 257 or 258 the trace reads successfully,
    among those `board` and `axis` allow. Raises TraceError when there is none, or several."""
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
        raise TraceError(trace.path, "no successful read of register 257 or 258"
                         + (f" for {wanted}" if wanted else ""))
    listed = ", ".join(f"board {b} axis {a}" for b, a in allowed)
    raise TraceError(trace.path,
                     f"reads of several axes ({listed}): choose one with --board and --axis")


def axis_run(trace: Trace, board: int, axis: str) -> AxisRun:
    """Returns what `trace` shows of `axis` ("X" to "U") on `board`.

    Every position the axis stands at is known from the trace alone: 0 when the library loads and
    after a reset, the word of a write of 257, the word of a read, and after a move its target.
    A move stopped by a limit switch has no line of its own; it shows as its last reads standing at
    one position short of the target, over more time than one pulse takes at the move's start speed
    SV (the slowest it runs) plus the trace clock's step, or at two reads or more where the trace
    gives the axis no SV. Speeds are not taken across a reset or a write of
    257, which set the position without moving the axis."""
    bit = 1 << AXIS_NAMES.index(axis)
    # What each call is to the axis; then the rows of those calls.
    selection = trace.arguments[:, 1]
    register = trace.arguments[:, 2]
    operation = trace.operation
    on_board = trace.arguments[:, 0] == board
    succeeded = on_board & (trace.status == 0)
    selects_axis = (selection & bit) != 0
    reads = _series_reads(trace) & on_board & (selection == bit)
    # A failure is shown unless a valid axis selection leaves this axis out. A call of one argument
    # has selection 0 in the table: none that is valid, so it is shown, as it has no axis.
    failed = on_board & (trace.status != 0) & (
        selects_axis | (selection <= 0) | (selection > AXIS_SELECTION_MAX))
    # Calls that set the position without moving the axis: a reset, a write of 257.
    position_set = succeeded & ((operation == RESET) | (
        (operation == WRITE_REGISTER) & selects_axis & (register == REGISTER_POSITION)))
    speed_set = succeeded & (operation == AXIS_PARA_SET) & selects_axis
    moves = succeeded & (operation == PTP) & selects_axis
    compare_table = bool(np.any(succeeded & (operation == BUILD_COMPARE_TABLE)
                                & (selection == bit)))

    def rows(calls):
        return np.flatnonzero(calls[trace.call])

    position_rows = rows(reads & (register == REGISTER_POSITION))
    compare_rows = rows(reads & (register == REGISTER_COMPARE))
    failed_rows = rows(failed)
    positions = Series(trace.time_s[position_rows], trace.word[position_rows])
    move_starts, limit_stops = _moves(trace, rows(position_set | speed_set | moves), positions,
                                      position_rows, AXIS_NAMES.index(axis))
    failed_calls = trace.call[failed_rows]
    return AxisRun(board, axis, len(trace), compare_table, positions,
                   Series(trace.time_s[compare_rows], trace.word[compare_rows]),
                   _speeds(positions, position_rows, rows(position_set)), move_starts,
                   FailedCalls(trace.time_s[failed_rows], operation[failed_calls],
                               trace.status[failed_calls]), limit_stops)


def _moves(trace: Trace, events, positions: Series, position_rows,
           axis_index: int) -> Tuple[List[MoveStart], List[LimitStop]]:
    """Returns the move starts and limit stops of the axis from the rows `events` of its calls that
    set its position, its SV or move it, in order, and its position reads (at `position_rows`)."""
    move_starts, limit_stops = [], []
    known_position, known_row = 0, -1  # the position last known, and the row that made it known
    start_speed_pps = None  # SV of the axis's last successful QZT6150MotAxisParaSet since a reset
    move = None  # (row, target, SV) of the latest move, until a reset, a write of 257 or the next

    def end_move(end_row):
        if move is not None:
            first, last = np.searchsorted(position_rows, (move[0], end_row))
            stop = _limit_stop(positions.time_s[first:last], positions.value[first:last],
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


def _limit_stop(times_s, words, target: int, start_speed_pps: Optional[int]) -> Optional[LimitStop]:
    """Returns the stop of a move whose last reads (`times_s`, `words`) stand short of its
    `target`, else None.

    A running axis never goes slower than SV, so it passes at least one pulse in 1/SV seconds:
    equal reads further apart than that, and than the rounding of their two times, show it
    standing. Closer ones may be a slow move still running."""
    if len(words) < 2 or words[-1] == target or words[-2] != words[-1]:
        return None
    moved = np.flatnonzero(words != words[-1])
    first = moved[-1] + 1 if len(moved) else 0
    if start_speed_pps is not None:
        pulse_s = 1 / start_speed_pps
        if times_s[-1] - times_s[first] <= pulse_s + TRACE_CLOCK_STEP_S:
            return None
    return LimitStop(float(times_s[first]), int(words[-1]), target)


def _speeds(positions: Series, position_rows, position_set_rows) -> Speeds:
    """Returns the speeds between consecutive position reads but across a call that set the
    position, or two reads in one microsecond of the trace's clock (no speed; the later counts)."""
    times_s = positions.time_s
    since_set = np.searchsorted(position_set_rows, position_rows)
    taken = np.flatnonzero((since_set[1:] == since_set[:-1]) & (times_s[1:] > times_s[:-1]))
    distance = _wrapped(positions.value[taken + 1].astype(np.int64) - positions.value[taken])
    return Speeds(times_s[taken], times_s[taken + 1],
                  distance / (times_s[taken + 1] - times_s[taken]))


def _series_reads(trace: Trace):
    """Marks the calls that are successful reads of 257 or 258."""
    return ((trace.operation == READ_REGISTER) & (trace.status == 0)
            & np.isin(trace.arguments[:, 2], (REGISTER_POSITION, REGISTER_COMPARE)))


def _axis_name(selection: int) -> str:
    """The axis a single-bit selection names (a successful read's, as the trace reader checks)."""
    return AXIS_NAMES[selection.bit_length() - 1]


def _wrapped(value):
    """`value` (an int or an int64 array) as the module's signed 32-bit position counter holds
    it."""
    return (value + 2**31) % 2**32 - 2**31
