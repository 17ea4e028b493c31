"""Reading of a trace file into calls, one per line, as the README's "Trace format" defines them."""
import math
import re
from typing import Iterator, NamedTuple, Optional, Tuple, Union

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
# The one argument that is not a number: the compare table, kept as the text the trace shows.
TABLE_OPERATION = "QZT6150BuildCompTable"
TABLE_ARGUMENT = 2
# Every number the trace shows is a 32-bit value, shown signed.
NUMBER_MIN, NUMBER_MAX = -2**31, 2**31 - 1
# The axis selections a successful QZT6150MotRdReg can have: one axis, X to U.
SINGLE_AXES = (1, 2, 4, 8)
START_SPEED_ARGUMENT = 3  # QZT6150MotAxisParaSet(board, axis, mode, sv, dv, mdv, ac, ak)

# ASCII digits only, and no more of them than a 32-bit value has: Python's int() would take other
# scripts' digits and refuses numbers of more than 4300 digits with an error of its own. A time
# has as many whole digits as a double can hold (one past that reads as infinite, and is refused).
_LINE = re.compile(
    r"(?P<time>[0-9]+\.[0-9]{6}) (?P<name>\w+)\((?P<arguments>.*)\) = 0x(?P<status>[0-9a-f]{4,8})"
    r"(?: -> (?:(?P<word>-?[0-9]{1,10})|(?P<state>position -?[0-9]{1,10}, "
    r"target -?[0-9]{1,10}, moving [01], at_limit [01])))?", re.ASCII)
_NUMBERS = re.compile(r" *-?[0-9]{1,10} *(?:, *-?[0-9]{1,10} *)*", re.ASCII)
_NUMBER = re.compile(r"-?[0-9]{1,10}", re.ASCII)


class TraceError(Exception):
    """Bad input: the file, the line number where one applies (from 1), and what is wrong."""

    def __init__(self, path: str, message: str, line: Optional[int] = None):
        where = path if line is None else f"{path}:{line}"
        super().__init__(f"{where}: {message}")


class Call(NamedTuple):
    """One traced call. `arguments` holds ints, and for the table argument its text
    (`[...]` or `NULL`); `word` is the word a successful QZT6150MotRdReg read, else None."""
    line: int
    time_s: float
    name: str
    arguments: Tuple[Union[int, str], ...]
    status: int
    word: Optional[int]


def read_calls(path: str) -> list:
    """Returns the calls of the trace file at `path`, in order (see trace_calls)."""
    return list(trace_calls(path))


def trace_calls(path: str) -> Iterator[Call]:
    """Yields the calls of the trace file at `path` one by one, in order, as it reads the file.
    Raises TraceError, once the calls before have been yielded, for a file that cannot be read,
    is empty, holds a line that is not a trace line or a success the module never gives, or whose
    time runs backwards (the module appends, so a second run into the same file starts again at
    0)."""
    try:
        file = open(path, encoding="utf-8", errors="replace")
    except OSError as error:
        raise TraceError(path, f"cannot read: {error.strerror}") from None
    with file:
        last_time_s = None
        number = 0
        try:
            for number, text in enumerate(file, start=1):
                if text.endswith("\n"):
                    text = text[:-1]
                call = _parse_line(number, text)
                if call is None:
                    raise TraceError(path, f"not a trace line: {_shortened(text)}", number)
                refusal = _refused_by_module(call)
                if refusal is not None:
                    raise TraceError(path, refusal, number)
                if last_time_s is not None and call.time_s < last_time_s:
                    raise TraceError(
                        path, f"time {call.time_s:.6f} s is before the line above "
                        f"({last_time_s:.6f} s): several runs traced into one file?", number)
                last_time_s = call.time_s
                yield call
        except OSError as error:
            raise TraceError(path, f"cannot read: {error.strerror}") from None
    if number == 0:
        raise TraceError(path, "empty trace")


def _parse_line(number: int, text: str) -> Optional[Call]:
    """Returns the call of one trace line, or None when the line is not one."""
    match = _LINE.fullmatch(text)
    if match is None:
        return None
    name = match["name"]
    count = ARGUMENT_COUNTS.get(name)
    if count is None:
        return None
    if name == TABLE_OPERATION:
        values = _table_call_arguments(match["arguments"])
        if values is None:
            return None
    else:
        if not _NUMBERS.fullmatch(match["arguments"]):
            return None
        values = tuple(map(int, match["arguments"].split(",")))
        if min(values) < NUMBER_MIN or max(values) > NUMBER_MAX:
            return None
    if len(values) != count:
        return None
    status = int(match["status"], 16)
    word = None if match["word"] is None else int(match["word"])
    # Only a successful register read shows a word, and it always does; so too an axis state.
    if (word is not None) != (name == "QZT6150MotRdReg" and status == 0):
        return None
    if (match["state"] is not None) != (name == "QZTM6150SimGetAxisState" and status == 0):
        return None
    if word is not None and not NUMBER_MIN <= word <= NUMBER_MAX:
        return None
    time_s = float(match["time"])
    if time_s == math.inf:
        return None
    return Call(number, time_s, name, values, status, word)


def _table_call_arguments(text: str) -> Optional[tuple]:
    """Returns the arguments of a QZT6150BuildCompTable line, its table as text, or None when they
    are not numbers and a table."""
    arguments = _split_arguments(text)
    if arguments is None:
        return None
    values = []
    for index, argument in enumerate(arguments):
        if index == TABLE_ARGUMENT:
            if argument != "NULL" and not argument.startswith("["):
                return None
            values.append(argument)
        elif _NUMBER.fullmatch(argument) and NUMBER_MIN <= int(argument) <= NUMBER_MAX:
            values.append(int(argument))
        else:
            return None
    return tuple(values)


def _refused_by_module(call: Call) -> Optional[str]:
    """Says why the module would have refused a call the trace shows as successful, for the
    refusals the drawing relies on; None for any other call."""
    if call.status != 0:
        return None
    if call.name == "QZT6150MotRdReg" and call.arguments[1] not in SINGLE_AXES:
        return (f"QZT6150MotRdReg of axis selection {call.arguments[1]} succeeded, where the "
                "module reads one axis")
    if call.name == "QZT6150MotAxisParaSet" and call.arguments[START_SPEED_ARGUMENT] <= 0:
        return (f"QZT6150MotAxisParaSet with SV {call.arguments[START_SPEED_ARGUMENT]} "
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


def _shortened(text: str, limit: int = 60) -> str:
    """The line as an error message quotes it: a table line can run to kilobytes."""
    return repr(text if len(text) <= limit else text[:limit] + "...")
