"""Reading of a trace file into calls, one per line, as the README's "Trace format" defines them."""
import re
from dataclasses import dataclass
from typing import Optional, Tuple, Union

# Number of arguments each operation shows, in the order of motion/QZTM6150.h (the address of
# QZT6150MotRdReg is left out of the trace).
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
}
# The one argument that is not a number: the compare table, kept as the text the trace shows.
TABLE_OPERATION = "QZT6150BuildCompTable"
TABLE_ARGUMENT = 2

_LINE = re.compile(
    r"(?P<time>\d+\.\d{6}) (?P<name>\w+)\((?P<arguments>.*)\) = 0x(?P<status>[0-9a-f]{4,8})"
    r"(?: -> (?P<word>-?\d+))?")
_NUMBER = re.compile(r"-?\d+")


class TraceError(Exception):
    """Bad input: the file, the line number where one applies (from 1), and what is wrong."""

    def __init__(self, path: str, message: str, line: Optional[int] = None):
        where = path if line is None else f"{path}:{line}"
        super().__init__(f"{where}: {message}")


@dataclass(frozen=True)
class Call:
    """One traced call. `arguments` holds ints, and for the table argument its text
    (`[...]` or `NULL`); `word` is the word a successful QZT6150MotRdReg read, else None."""
    line: int
    time_s: float
    name: str
    arguments: Tuple[Union[int, str], ...]
    status: int
    word: Optional[int]


def read_calls(path: str) -> list:
    """Returns the calls of the trace file at `path`, in order. Raises TraceError for a file that
    cannot be read, is empty, holds a line that is not a trace line, or whose time runs backwards
    (the module appends, so a second run into the same file starts again at 0)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            lines = file.read().split("\n")
    except OSError as error:
        raise TraceError(path, f"cannot read: {error.strerror}") from None
    if lines[-1] == "":
        lines.pop()
    if not lines:
        raise TraceError(path, "empty trace")
    calls = []
    for number, text in enumerate(lines, start=1):
        call = _parse_line(number, text)
        if call is None:
            raise TraceError(path, f"not a trace line: {_shortened(text)}", number)
        if calls and call.time_s < calls[-1].time_s:
            raise TraceError(
                path, f"time {call.time_s:.6f} s is before the line above "
                f"({calls[-1].time_s:.6f} s): several runs traced into one file?", number)
        calls.append(call)
    return calls


def _parse_line(number: int, text: str) -> Optional[Call]:
    """Returns the call of one trace line, or None when the line is not one."""
    match = _LINE.fullmatch(text)
    if match is None or match["name"] not in ARGUMENT_COUNTS:
        return None
    name = match["name"]
    arguments = _split_arguments(match["arguments"])
    if arguments is None or len(arguments) != ARGUMENT_COUNTS[name]:
        return None
    values = []
    for index, argument in enumerate(arguments):
        if name == TABLE_OPERATION and index == TABLE_ARGUMENT:
            if argument != "NULL" and not argument.startswith("["):
                return None
            values.append(argument)
        elif _NUMBER.fullmatch(argument):
            values.append(int(argument))
        else:
            return None
    status = int(match["status"], 16)
    word = None if match["word"] is None else int(match["word"])
    # Only a successful register read shows a word, and it always does.
    if (word is not None) != (name == "QZT6150MotRdReg" and status == 0):
        return None
    return Call(number, float(match["time"]), name, tuple(values), status, word)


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
