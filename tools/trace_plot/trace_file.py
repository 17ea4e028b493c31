"""Reading of a trace file into a table of its calls, one row per line, as the Trace format of
docs/simulated-module.md defines them."""
import re
from dataclasses import dataclass
from typing import Dict, Iterator, NamedTuple, Optional, Tuple

import numpy as np

# Number of arguments each operation shows, in the order of motion/QZTM6150.h and QZTM6150Sim.h
# (the address of QZT6150MotRdReg and of QZTM6150SimGetAxisState is left out of the trace).
ARGUMENT_COUNTS = {
    "QZT6150MotDevOpen": 1,
    "QZT6150MotDevClose": 1,
    "QZT6150MotReset": 1,
    "QZT6150MotRdReg": 3,
    "QZT6150MotWrReg": 4,
    "QZT6150MotEnableEvent": 6,
    "QZT6150BuildCompTable": 4,
    "QZT6150MotAxisParaSet": 8,
    "QZT6150MotPtp": 7,
    "QZT6150MotExtMode": 4,
    "QZTM6150SimGetAxisState": 2,
}
# A row's operation is its index here.
OPERATIONS = tuple(ARGUMENT_COUNTS)
ARGUMENTS_MAX = max(ARGUMENT_COUNTS.values())
READ_REGISTER = OPERATIONS.index("QZT6150MotRdReg")
GET_AXIS_STATE = OPERATIONS.index("QZTM6150SimGetAxisState")
AXIS_PARA_SET = OPERATIONS.index("QZT6150MotAxisParaSet")
# The one argument that is not a number: the compare table, checked but not kept (its row holds 0).
TABLE_OPERATION = "QZT6150BuildCompTable"
TABLE_ARGUMENT = 2
# Every number the trace shows is a 32-bit value, shown signed.
NUMBER_MIN, NUMBER_MAX = -2**31, 2**31 - 1
# The axis selections a successful QZT6150MotRdReg or QZTM6150SimGetAxisState can have: one axis,
# X to U.
SINGLE_AXES = (1, 2, 4, 8)
START_SPEED_ARGUMENT = 3  # QZT6150MotAxisParaSet(board, axis, mode, sv, dv, mdv, ac, ak)
# Times from here on are refused: the drawing's time axis, with its margins and its ticks, must stay
# well within the largest double (about 1.8e308), which a lone time near it leaves behind.
TIME_LIMIT_S = 1e300
# The file is read in blocks of this size, each parsed at once: a long trace is never held whole
# as text, and a block's own objects (a few per line) stay a few megabytes.
BLOCK_BYTES = 1 << 20

# The form the module writes every call in but a table of entries: time, call, then a word or an
# axis state. A line of this form is checked as a whole block's are, its call text once for all
# lines that share it, its time and word read from the block's bytes by NumPy. Its time has at most
# 9 whole digits: its count of microseconds, below 2^53, divided by a million is then the double
# float() reads.
_ROW = re.compile(
    rb"^(?:[0-9]{1,9}\.[0-9]{6} (\w+\([-0-9, ]*(?:NULL[-0-9, ]*)*\) = 0x[0-9a-f]{4,8})"
    rb"(?: -> (?:-?[0-9]{1,10}|position -?[0-9]{1,10}, target -?[0-9]{1,10}, moving [01], "
    rb"at_limit [01]))?|.*)$", re.MULTILINE)
_TIME_WHOLE_DIGITS = 9
_TIME_DECIMALS = 6
_WORD_DIGITS = 10
_WORD_AFTER = len(" -> ")
_STATE_FIRST = "p"  # of "position", where a word has a digit or a sign
# An axis state, "position P, target T, moving M, at_limit L": where its numbers start, from the
# state's start and from the comma that ends P, and where its flags stand, from the line's end.
_STATE_POSITION_AFTER = len("position ")
_STATE_TARGET_AFTER = len(", target ")
_STATE_TARGET_BEFORE = len(", moving 0, at_limit 0")
_STATE_MOVING_BEFORE = len("0, at_limit 0")
_STATE_AT_LIMIT_BEFORE = len("0")
# Any other line: one that is a trace line fits this, the call's arguments are then checked. ASCII
# digits only, and no more of them than a 32-bit value has: Python's int() would take other
# scripts' digits and refuses numbers of more than 4300 digits with an error of its own. A time
# is taken below TIME_LIMIT_S only.
_LINE = re.compile(
    r"(?P<time>[0-9]+\.[0-9]{6}) (?P<name>\w+)\((?P<arguments>.*)\) = 0x(?P<status>[0-9a-f]{4,8})"
    r"(?: -> (?:(?P<word>-?[0-9]{1,10})|(?P<state>position (?P<position>-?[0-9]{1,10}), "
    r"target (?P<target>-?[0-9]{1,10}), moving (?P<moving>[01]), at_limit (?P<at_limit>[01]))))?",
    re.ASCII)
_CALL = re.compile(r"(?P<name>\w+)\((?P<arguments>.*)\) = 0x(?P<status>[0-9a-f]{4,8})", re.ASCII)
_NUMBERS = re.compile(r" *-?[0-9]{1,10} *(?:, *-?[0-9]{1,10} *)*", re.ASCII)
_NUMBER = re.compile(r"-?[0-9]{1,10}", re.ASCII)
_TABLE_ENTRIES = re.compile(r"\[(-?[0-9]{1,10}(?: -?[0-9]{1,10})*)\]", re.ASCII)


class TraceError(Exception):
    """Bad input: the file, the line number where one applies (from 1), and what is wrong."""

    def __init__(self, path: str, message: str, line: Optional[int] = None):
        where = path if line is None else f"{path}:{line}"
        super().__init__(f"{where}: {message}")


class AxisStates(NamedTuple):
    """The rest of what the successful QZTM6150SimGetAxisState calls read, one entry a call in
    order, 10 bytes each (their positions are their rows' words)."""
    row: np.ndarray  # int32, the call's row
    target: np.ndarray  # int32, pulses
    moving: np.ndarray  # bool
    at_limit: np.ndarray  # bool


@dataclass
class Trace:
    """The calls of a trace file, row i from line i + 1: each row's time, its call and the word it
    read, 16 bytes a row; the calls themselves, operation, status and arguments, once for each run
    of rows that share a call's text (in a polling loop nearly all do); the rest of the axis states
    read; and the tables the module took."""
    path: str
    time_s: np.ndarray  # float64 a row, in seconds
    call: np.ndarray  # int32 a row, its call's index in the columns below
    # int32 a row: the word a successful QZT6150MotRdReg read, the position a successful
    # QZTM6150SimGetAxisState read, else 0
    word: np.ndarray
    operation: np.ndarray  # uint8 a call, its index in OPERATIONS
    status: np.ndarray  # uint32 a call
    # int32 a call, ARGUMENTS_MAX columns: its arguments from the left, 0 past its count and for
    # the table
    arguments: np.ndarray
    states: AxisStates
    # The entries (int32, strictly rising) of each successful QZT6150BuildCompTable, by its call's
    # index
    tables: Dict[int, np.ndarray]

    def __len__(self) -> int:
        return len(self.time_s)


class _Call(NamedTuple):
    """A call's text taken apart. `refusal` says why the module would have refused it as traced,
    or is None; `table` holds the entries of a successful QZT6150BuildCompTable, else None."""
    operation: int
    arguments: Tuple[int, ...]  # ARGUMENTS_MAX of them
    status: int
    refusal: Optional[str]
    table: Optional[Tuple[int, ...]]


# In the columns for a line that is not one
_NOT_A_CALL = _Call(0, (0,) * ARGUMENTS_MAX, 0, None, None)


class _Block(NamedTuple):
    """The columns of Trace for one block of lines, its rows and calls counted from its first."""
    time_s: np.ndarray
    call: np.ndarray
    word: np.ndarray
    operation: np.ndarray
    status: np.ndarray
    arguments: np.ndarray
    states: AxisStates
    tables: Dict[int, np.ndarray]


def read_trace(path: str, block_bytes: int = BLOCK_BYTES) -> Trace:
    """Returns the calls of the trace file at `path`, read in blocks of `block_bytes`. Raises
    TraceError, naming the first line at fault, for a file that cannot be read, is empty, holds a
    line that is not a trace line or a success the module never gives, or whose time runs
    backwards (the module appends, so a second run into the same file starts again at 0)."""
    try:
        file = open(path, "rb")
    except OSError as error:
        raise TraceError(path, f"cannot read: {error.strerror}") from None
    blocks = []  # each block's columns, its rows and calls counted as the whole trace's
    lines = call_count = 0
    last_time_s = -np.inf
    with file:
        try:
            for text in _line_blocks(file, block_bytes):
                block = _parse_block(text, path, lines, last_time_s)
                blocks.append(block._replace(
                    call=(block.call + call_count).astype(np.int32),
                    states=block.states._replace(row=(block.states.row + lines).astype(np.int32)),
                    tables={call + call_count: entries for call, entries in block.tables.items()}))
                lines += len(block.time_s)
                call_count += len(block.operation)
                last_time_s = block.time_s[-1]
        except OSError as error:
            raise TraceError(path, f"cannot read: {error.strerror}") from None
    if not blocks:
        raise TraceError(path, "empty trace")
    columns = [np.concatenate(column) for column in zip(*(block[:6] for block in blocks))]
    states = AxisStates(*(np.concatenate(column) for column in zip(*(b.states for b in blocks))))
    return Trace(path, *columns, states,
                 {call: entries for block in blocks for call, entries in block.tables.items()})


def _line_blocks(file, block_bytes: int) -> Iterator[bytes]:
    """Yields the file's lines in blocks of about `block_bytes`, each block without its last line
    end. Line ends are read as a text file reads them: `\\r\\n` and a lone `\\r` end a line too."""
    pieces = []
    held = b""  # a `\r` at a chunk's end, which may be the start of `\r\n`
    while True:
        chunk = file.read(block_bytes)
        at_end = not chunk
        chunk = held + chunk
        held = b""
        if b"\r" in chunk:
            if chunk.endswith(b"\r") and not at_end:
                chunk, held = chunk[:-1], b"\r"
            chunk = chunk.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        end = chunk.rfind(b"\n")
        if end >= 0:
            pieces.append(chunk[:end])
            yield b"".join(pieces)
            pieces = [chunk[end + 1:]]
        else:
            pieces.append(chunk)
        if at_end:
            break
    tail = b"".join(pieces)
    if tail:
        yield tail


def _parse_block(text: bytes, path: str, lines_before: int, last_time_s: float) -> _Block:
    """Returns the columns of Trace for the lines of `text`. The lines follow `lines_before` lines
    whose last time is `last_time_s`. Raises TraceError for the first line at fault."""
    call_texts = _ROW.findall(text)  # a line's call text where it has the usual form, else b""
    distinct = {call_text: index for index, call_text in enumerate(dict.fromkeys(call_texts))}
    call = np.fromiter(map(distinct.__getitem__, call_texts), dtype=np.intp,
                       count=len(call_texts))
    calls = [_parse_call(_CALL.fullmatch(call_text.decode())) for call_text in distinct]
    call_length = np.fromiter(map(len, call_texts), dtype=np.intp, count=len(call_texts))
    block = np.frombuffer(text, dtype=np.uint8)
    ends = np.append(np.flatnonzero(block == ord("\n")), len(text))
    starts = np.concatenate(([0], ends[:-1] + 1))
    time_s, has_word, word, shows_state, target, moving, at_limit = _usual_lines(
        block, starts, ends, call_length)
    # Each other line gets a call of its own, None where the line is not one.
    for row in np.flatnonzero(call_length == 0):
        line = _LINE.fullmatch(text[starts[row]:ends[row]].decode("utf-8", "replace"))
        call[row] = len(calls)
        calls.append(_parse_call(line))
        if line is None:
            continue
        time_s[row] = float(line["time"])
        if line["word"] is not None:
            has_word[row] = True
            word[row] = int(line["word"])
        if line["state"] is not None:
            shows_state[row] = True
            word[row] = int(line["position"])
            target[row] = int(line["target"])
            moving[row] = line["moving"] == "1"
            at_limit[row] = line["at_limit"] == "1"

    is_call = np.array([kind is not None for kind in calls])
    calls = [kind or _NOT_A_CALL for kind in calls]
    operation = np.array([kind.operation for kind in calls], dtype=np.uint8)
    status = np.array([kind.status for kind in calls], dtype=np.uint32)
    refused = np.array([kind.refusal is not None for kind in calls])
    # Only a successful register read shows a word, and it always does; so too an axis state.
    reads_word = (operation == READ_REGISTER) & (status == 0)
    reads_state = (operation == GET_AXIS_STATE) & (status == 0)
    valid = (is_call[call] & (has_word == reads_word[call]) & (shows_state == reads_state[call])
             & (word >= NUMBER_MIN) & (word <= NUMBER_MAX) & (target >= NUMBER_MIN)
             & (target <= NUMBER_MAX) & (time_s < TIME_LIMIT_S))
    backwards = time_s < np.concatenate(([last_time_s], time_s[:-1]))
    faults = ~valid | refused[call] | backwards
    if faults.any():
        row = int(np.argmax(faults))
        number = lines_before + row + 1
        if not valid[row]:
            line = text[starts[row]:ends[row]]
            raise TraceError(path, f"not a trace line: {_shortened(line)}", number)
        if refused[call[row]]:
            raise TraceError(path, calls[call[row]].refusal, number)
        raise TraceError(path, f"time {time_s[row]:.6f} s is before the line above "
                         f"({time_s[row - 1] if row else last_time_s:.6f} s): several runs "
                         "traced into one file?", number)
    state_rows = np.flatnonzero(shows_state)
    return _Block(time_s, call, word.astype(np.int32), operation, status,
                  np.array([kind.arguments for kind in calls], dtype=np.int32),
                  AxisStates(state_rows, target[state_rows].astype(np.int32), moving[state_rows],
                             at_limit[state_rows]),
                  {index: np.array(kind.table, dtype=np.int32)
                   for index, kind in enumerate(calls) if kind.table is not None})


def _usual_lines(block, starts, ends, call_length) -> tuple:
    """Returns the time, whether it shows a word, the word or the state's position, whether it shows
    a state, and the state's target, moving and at_limit for each line of `block` (its bytes, each
    line from one of `starts` to the end before one of `ends`) whose call text has a `call_length`
    above 0, the usual form; 0 and False for the others.

    The time ends at the line's first space, the call text follows it, and a word or a state after
    that and " -> " runs to the line's end. A state's position ends at the first comma after it;
    the rest of the state has a fixed length but for the target's digits."""
    usual = np.flatnonzero(call_length)
    spaces = np.flatnonzero(block == ord(" "))
    time_end = spaces[np.searchsorted(spaces, starts[usual])] if len(usual) else usual
    microseconds = (_decimal(block, starts[usual], time_end - _TIME_DECIMALS - 1,
                             _TIME_WHOLE_DIGITS) * 10**_TIME_DECIMALS
                    + _decimal(block, time_end - _TIME_DECIMALS, time_end, _TIME_DECIMALS))
    time_s = np.zeros(len(call_length))
    time_s[usual] = microseconds / 10**_TIME_DECIMALS
    word_start = time_end + 1 + call_length[usual] + _WORD_AFTER
    shown = word_start <= ends[usual]
    shown_first = block[np.where(shown, word_start, 0)]
    has_word = np.zeros(len(call_length), dtype=bool)
    has_word[usual] = shown & (shown_first != ord(_STATE_FIRST))
    shows_state = np.zeros(len(call_length), dtype=bool)
    shows_state[usual] = shown & (shown_first == ord(_STATE_FIRST))
    with_word = usual[has_word[usual]]
    word = np.zeros(len(call_length), dtype=np.int64)
    word[with_word] = _signed(block, word_start[has_word[usual]], ends[with_word])
    with_state = usual[shows_state[usual]]
    target = np.zeros(len(call_length), dtype=np.int64)
    moving = np.zeros(len(call_length), dtype=bool)
    at_limit = np.zeros(len(call_length), dtype=bool)
    if len(with_state):
        position_start = word_start[shows_state[usual]] + _STATE_POSITION_AFTER
        commas = np.flatnonzero(block == ord(","))
        position_end = commas[np.searchsorted(commas, position_start)]
        state_end = ends[with_state]
        word[with_state] = _signed(block, position_start, position_end)
        target[with_state] = _signed(block, position_end + _STATE_TARGET_AFTER,
                                     state_end - _STATE_TARGET_BEFORE)
        moving[with_state] = block[state_end - _STATE_MOVING_BEFORE] == ord("1")
        at_limit[with_state] = block[state_end - _STATE_AT_LIMIT_BEFORE] == ord("1")
    return time_s, has_word, word, shows_state, target, moving, at_limit


def _signed(block, starts, ends):
    """Returns the numbers written in `block` from each of `starts` up to the end before the one of
    `ends` beside it, each an optional minus and at most _WORD_DIGITS digits."""
    negative = block[starts] == ord("-")
    return _decimal(block, starts + negative, ends, _WORD_DIGITS) * np.where(negative, -1, 1)


def _decimal(block, starts, ends, digits_max: int):
    """Returns the numbers written in ASCII digits in `block` from each of `starts` up to the end
    before the one of `ends` beside it, of `digits_max` digits at the most."""
    places = np.arange(digits_max)
    at = ends[:, np.newaxis] - 1 - places  # a row's digits, the last first
    inside = at >= starts[:, np.newaxis]
    digits = np.where(inside, block[np.where(inside, at, 0)].astype(np.int64) - ord("0"), 0)
    return digits @ 10**places


def _parse_call(call) -> Optional[_Call]:
    """Returns the call of a match of _CALL or _LINE, or None for a match that is None or whose
    operation or arguments are not a call of the module."""
    if call is None:
        return None
    name = call["name"]
    count = ARGUMENT_COUNTS.get(name)
    if count is None:
        return None
    entries = None
    if name == TABLE_OPERATION:
        taken = _table_call_arguments(call["arguments"])
        if taken is None:
            return None
        values, entries = taken
    else:
        if not _NUMBERS.fullmatch(call["arguments"]):
            return None
        values = tuple(map(int, call["arguments"].split(",")))
        if min(values) < NUMBER_MIN or max(values) > NUMBER_MAX:
            return None
    if len(values) != count:
        return None
    operation = OPERATIONS.index(name)
    status = int(call["status"], 16)
    return _Call(operation, values + (0,) * (ARGUMENTS_MAX - count), status,
                 _refused_by_module(operation, values, status),
                 _table_taken(entries, values, status))


def _table_call_arguments(text: str) -> Optional[tuple]:
    """Returns the arguments of a QZT6150BuildCompTable line, 0 for its table, and the entries its
    table shows where it shows only numbers (else None); or None when the arguments are not
    numbers and a table."""
    arguments = _split_arguments(text)
    if arguments is None:
        return None
    values = []
    entries = None
    for index, argument in enumerate(arguments):
        if index == TABLE_ARGUMENT:
            if argument != "NULL" and not argument.startswith("["):
                return None
            shown = _TABLE_ENTRIES.fullmatch(argument)
            if shown:
                entries = tuple(map(int, shown[1].split()))
            values.append(0)
        elif _NUMBER.fullmatch(argument) and NUMBER_MIN <= int(argument) <= NUMBER_MAX:
            values.append(int(argument))
        else:
            return None
    return tuple(values), entries


def _table_taken(entries: Optional[tuple], arguments: tuple, status: int) -> Optional[tuple]:
    """Returns the `entries` a QZT6150BuildCompTable line shows where they are the table the module
    took: a successful call's, all its count of them, 32-bit and strictly rising. None otherwise,
    and for any other call: the trace then does not hold the table."""
    if status != 0 or entries is None or len(entries) != arguments[-1]:
        return None
    if min(entries) < NUMBER_MIN or max(entries) > NUMBER_MAX:
        return None
    if any(later <= earlier for earlier, later in zip(entries, entries[1:])):
        return None
    return entries


def _refused_by_module(operation: int, arguments: tuple, status: int) -> Optional[str]:
    """Says why the module would have refused a call the trace shows as successful, for the
    refusals the drawing relies on; None for any other call."""
    if status != 0:
        return None
    if operation in (READ_REGISTER, GET_AXIS_STATE) and arguments[1] not in SINGLE_AXES:
        return (f"{OPERATIONS[operation]} of axis selection {arguments[1]} succeeded, where the "
                "module reads one axis")
    if operation == AXIS_PARA_SET and arguments[START_SPEED_ARGUMENT] <= 0:
        return (f"QZT6150MotAxisParaSet with SV {arguments[START_SPEED_ARGUMENT]} "
                "succeeded, where the module takes only speeds above 0")
    return None


def _split_arguments(text: str) -> Optional[list]:
    """Splits an argument list at the commas outside brackets, so a table's text stays whole;
    returns None when its brackets do not pair."""
    arguments = []
    depth = 0
    start = 0
    for index, char in enumerate(text):
        if char == "[":
            depth += 1
        elif char == "]":
            depth -= 1
            if depth < 0:
                return None
        elif char == "," and depth == 0:
            arguments.append(text[start:index].strip())
            start = index + 1
    if depth != 0:
        return None
    arguments.append(text[start:].strip())
    return arguments


def _shortened(line: bytes, limit: int = 60) -> str:
    """The line as an error message quotes it: a table line can run to kilobytes."""
    text = line.decode("utf-8", "replace")
    return repr(text if len(text) <= limit else text[:limit] + "...")
