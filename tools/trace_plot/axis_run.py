"""What a trace shows of one axis: its position and compare reads, its speed, and the marks of
move starts, failed calls and limit-switch stops."""
from dataclasses import dataclass, field
from typing import Iterable, List, NamedTuple, Optional, Tuple

from .trace_file import START_SPEED_ARGUMENT, Call, TraceError

AXIS_NAMES = "XYZU"  # bit 0 to bit 3 of an axis selection
REGISTER_POSITION = 257
REGISTER_COMPARE = 258
FIRST_DISTANCE_ARGUMENT = 3  # QZT6150MotPtp(board, axis, mode, x, y, z, u)
TRACE_CLOCK_STEP_S = 1e-6  # times are shown to the microsecond, each rounded by up to half of it
AXIS_SELECTION_MAX = 0xF

# The records below are named tuples, cheap to make: a long trace gives one per read or failure.


class Speed(NamedTuple):
    """The mean speed between two consecutive position reads, in pulses per second."""
    start_s: float
    end_s: float
    speed_pps: float


class MoveStart(NamedTuple):
    """A QZT6150MotPtp that started the axis; `distance` in pulses."""
    time_s: float
    distance: int


class FailedCall(NamedTuple):
    """A call on the board that returned a status other than 0."""
    time_s: float
    name: str
    status: int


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
    calls: int = 0
    compare_table: bool = False
    positions: List[Tuple[float, int]] = field(default_factory=list)
    compare_values: List[Tuple[float, int]] = field(default_factory=list)
    speeds: List[Speed] = field(default_factory=list)
    move_starts: List[MoveStart] = field(default_factory=list)
    failed_calls: List[FailedCall] = field(default_factory=list)
    limit_stops: List[LimitStop] = field(default_factory=list)


def choose_axis(path: str, calls: Iterable[Call], board: Optional[int] = None,
                axis: Optional[str] = None) -> Tuple[int, str]:
    """Returns the (board, axis name) whose registers 257 or 258 the trace reads successfully,
    among those `board` and `axis` allow. Raises TraceError when there is none, or several."""
    read = sorted({(call.arguments[0], _axis_name(call.arguments[1]))
                   for call in calls if _is_series_read(call)})
    allowed = [(b, a) for b, a in read if board in (None, b) and axis in (None, a)]
    if len(allowed) == 1:
        return allowed[0]
    if not allowed:
        wanted = " ".join(([] if board is None else [f"board {board}"])
                          + ([] if axis is None else [f"axis {axis}"]))
        raise TraceError(path, "no successful read of register 257 or 258"
                         + (f" for {wanted}" if wanted else ""))
    listed = ", ".join(f"board {b} axis {a}" for b, a in allowed)
    raise TraceError(path, f"reads of several axes ({listed}): choose one with --board and --axis")


def axis_run(calls: Iterable[Call], board: int, axis: str) -> AxisRun:
    """Returns what `calls` show of `axis` ("X" to "U") on `board`.

    Every position the axis stands at is known from the trace alone: 0 when the library loads and
    after a reset, the word of a write of 257, the word of a read, and after a move its target.
    A move stopped by a limit switch has no line of its own; it shows as its last reads standing at
    one position short of the target, over more time than one pulse takes at the move's start speed
    SV (the slowest it runs) plus the trace clock's step, or at two reads or more where the trace
    gives the axis no SV. Speeds are not taken across a reset or a write of
    257, which set the position without moving the axis."""
    bit = 1 << AXIS_NAMES.index(axis)
    run = AxisRun(board, axis)
    known_position = 0
    start_speed_pps = None  # SV of the axis's last successful QZT6150MotAxisParaSet since a reset
    move = None  # the latest move, until a reset, a write of 257 or the next move
    last_read = None  # (time_s, position) the next speed starts from

    def end_move():
        if move is not None:
            stop = move.limit_stop()
            if stop is not None:
                run.limit_stops.append(stop)

    for call in calls:
        run.calls += 1
        if call.arguments[0] != board:
            continue
        selection = call.arguments[1] if len(call.arguments) > 1 else None
        if call.status != 0:
            # Shown unless a valid axis selection leaves this axis out.
            if selection is None or selection & bit or not 0 < selection <= AXIS_SELECTION_MAX:
                run.failed_calls.append(FailedCall(call.time_s, call.name, call.status))
            continue
        position_set = _position_set(call, bit)
        if position_set is not None:
            end_move()
            move = None
            last_read = None
            known_position = position_set
            if call.name == "QZT6150MotReset":
                start_speed_pps = None
        elif call.name == "QZT6150BuildCompTable" and selection == bit:
            run.compare_table = True
        elif call.name == "QZT6150MotAxisParaSet" and selection & bit:
            start_speed_pps = call.arguments[START_SPEED_ARGUMENT]
        elif call.name == "QZT6150MotPtp" and selection & bit:
            end_move()
            distance = call.arguments[FIRST_DISTANCE_ARGUMENT + AXIS_NAMES.index(axis)]
            known_position = _wrapped(known_position + distance)
            move = _Move(known_position, start_speed_pps)
            run.move_starts.append(MoveStart(call.time_s, distance))
        elif _is_series_read(call) and selection == bit:
            point = (call.time_s, call.word)
            if call.arguments[2] == REGISTER_COMPARE:
                run.compare_values.append(point)
                continue
            run.positions.append(point)
            known_position = call.word
            if move is not None:
                move.reads.append(point)
            if last_read is not None and call.time_s > last_read[0]:
                speed_pps = _wrapped(call.word - last_read[1]) / (call.time_s - last_read[0])
                run.speeds.append(Speed(last_read[0], call.time_s, speed_pps))
            # Two reads in one microsecond of the trace's clock give no speed; the later counts.
            last_read = point
    end_move()
    return run


@dataclass
class _Move:
    """A move of the axis as the trace follows it: its target, the start speed SV it runs with (None
    when the trace gives none) and the position reads since."""
    target: int
    start_speed_pps: Optional[int]
    reads: List[Tuple[float, int]] = field(default_factory=list)

    def limit_stop(self) -> Optional[LimitStop]:
        """Returns the stop of a move whose last reads stand short of its target, else None.

        A running axis never goes slower than SV, so it passes at least one pulse in 1/SV seconds:
        equal reads further apart than that, and than the rounding of their two times, show it
        standing. Closer ones may be a slow move still running."""
        reads = self.reads
        if len(reads) < 2 or reads[-1][1] == self.target or reads[-2][1] != reads[-1][1]:
            return None
        first = len(reads) - 1
        while first > 0 and reads[first - 1][1] == reads[-1][1]:
            first -= 1
        if self.start_speed_pps is not None:
            pulse_s = 1 / self.start_speed_pps
            if reads[-1][0] - reads[first][0] <= pulse_s + TRACE_CLOCK_STEP_S:
                return None
        return LimitStop(reads[first][0], reads[-1][1], self.target)


def _position_set(call: Call, bit: int) -> Optional[int]:
    """Returns the position a successful call sets on the axis of `bit` without moving it (a reset
    or a write of 257), else None."""
    if call.name == "QZT6150MotReset":
        return 0
    if (call.name == "QZT6150MotWrReg" and call.arguments[1] & bit
            and call.arguments[2] == REGISTER_POSITION):
        return _wrapped(call.arguments[3])
    return None


def _is_series_read(call: Call) -> bool:
    return (call.name == "QZT6150MotRdReg" and call.status == 0
            and call.arguments[2] in (REGISTER_POSITION, REGISTER_COMPARE))


def _axis_name(selection: int) -> str:
    """The axis a single-bit selection names (a successful read's, as the trace reader checks)."""
    return AXIS_NAMES[selection.bit_length() - 1]


def _wrapped(value: int) -> int:
    """`value` as the module's signed 32-bit position counter holds it."""
    return (value + 2**31) % 2**32 - 2**31
