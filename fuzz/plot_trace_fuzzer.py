#!/usr/bin/python3
"""Fuzzes tools/plot-trace's trace reader and drawing with mutated and random traces:
    fuzz/plot_trace_fuzzer.py [SECONDS [SEED]]       (30 s, seed 1 by default)

Every trace must end in a picture, written whole, or in the one line naming the file that the
tool answers bad input with, exit status 1 and no file left behind: never an exception, a hang or
a half-written file; and the reader must give the same calls, or the same refusal, in blocks of a
few bytes as in its own. Each input is first read and taken apart in this process, which is
quick; an input whose run has a shape not seen before (how many reads, marks and failures, over
what span of time and position) is then drawn through the command itself and kept, so later
inputs grow from it. Seeds are the plotter's test traces and what earlier runs kept in
build-fuzz/corpus/plot_trace/. A fault stops the run with its traceback, its input kept as
build-fuzz/plot_trace-crash.trace, and exit status 1; `tools/plot-trace` on that file replays it.
"""
import contextlib
import glob
import importlib.machinery
import importlib.util
import io
import math
import os
import random
import re
import signal
import sys
import tempfile
import time
import traceback
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import numpy as np  # noqa: E402  (matplotlib's, on Debian's interpreter)

from trace_plot.axis_run import axis_run, choose_axis  # noqa: E402
from trace_plot.trace_file import ARGUMENT_COUNTS, TraceError, read_trace  # noqa: E402

SEEDS = os.path.join(ROOT, "tests", "tools", "traces")
KEPT = os.path.join(ROOT, "build-fuzz", "corpus", "plot_trace")
CRASH = os.path.join(ROOT, "build-fuzz", "plot_trace-crash.trace")
INPUT_BYTES_MAX = 64 * 1024  # seeds are a few KB; larger inputs only draw slower
HANG_S = 20  # a small trace is read in milliseconds and drawn in under a second
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = b"IEND\xaeB`\x82"
NAMES = sorted(ARGUMENT_COUNTS)
INTERESTING_NUMBERS = [b"0", b"1", b"-1", b"2", b"15", b"16", b"257", b"258", b"259", b"2147483647",
                       b"2147483648", b"-2147483648", b"-2147483649", b"4294967296",
                       b"18446744073709551616", b"7" * 5000, b"00000000001", "\u0661".encode()]
INTERESTING_TIMES = [b"0.000000", b"0.000001", b"1e3", b"9" * 308 + b".000000",
                     b"9" * 309 + b".000000", b"9" * 400 + b".000000", b"inf", b"nan"]
TOKENS = [b"\n", b"\r", b"\x00", b"\xff", b", ", b"(", b")", b"[", b"]", b" = 0x", b" -> ", b"NULL",
          b"<3 not read>", b"-", b"  "]
NUMBER = re.compile(rb"-?[0-9]+(?:\.[0-9]+)?")
SELECTIONS = [0, 1, 2, 3, 4, 8, 15, 16]
REGISTERS = [257, 257, 258, 258, 532, 534, 259]


class Hang(Exception):
    pass


def load_command():
    loader = importlib.machinery.SourceFileLoader("plot_trace_command",
                                                  os.path.join(ROOT, "tools", "plot-trace"))
    command = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(command)
    return command


def random_number(rng: random.Random) -> int:
    return rng.choice([rng.randint(-3, 3), rng.randint(0, 100000), rng.randint(-2**31, 2**31 - 1)])


def random_trace(rng: random.Random) -> bytes:
    """A random trace: a move watched, or well-formed lines of any of the ten calls."""
    return (random_move if rng.randrange(2) else random_calls)(rng).encode()


def random_move(rng: random.Random) -> str:
    """A move of axis X as a program makes and watches it: speed parameters (SV among them 0 and
    1), perhaps a table, the move, then reads of registers or of the axis state that climb, stand
    or fail, perhaps more moves, writes of 257 or 258 between them."""
    sv = rng.choice([0, 1, 2, 1000, 8000, -5, random_number(rng)])
    lines = [("QZT6150MotDevOpen", "0", 0), ("QZT6150MotAxisParaSet",
                                               f"0, 1, 0, {sv}, 8000, 800000, 480000, 960000", 0)]
    if rng.randrange(2):
        lines.append(("QZT6150BuildCompTable", rng.choice(["0, 1, [50 100 150], 3",
                                                           "0, 1, [-5 0 50 2147483647], 4"]), 0))
    position = 0
    for _ in range(rng.randint(1, 3)):
        distance = rng.choice([0, 100, -100, 2**31 - 1])
        lines.append(("QZT6150MotPtp", f"0, 1, 0, {distance}, 0, 0, 0",
                      rng.choice([0, 0, 0, 0x0603])))
        for _ in range(rng.randint(0, 30)):
            position += rng.choice([0, 0, 1, 50, 400, -1, -2**31])
            position = (position + 2**31) % 2**32 - 2**31
            status = rng.choice([0] * 10 + [9])
            kind = rng.choice([257, 257, 258, "state", "write"])
            if kind == "state":
                moving, at_limit = rng.choice([(1, 0), (0, 0), (0, 1)])
                lines.append(("QZTM6150SimGetAxisState", "0, 1", status,
                              f"position {position}, target {distance}, moving {moving}, "
                              f"at_limit {at_limit}"))
            elif kind == "write":
                lines.append(("QZT6150MotWrReg", f"0, 1, {rng.choice([257, 258])}, {position}",
                              status))
            else:
                lines.append(("QZT6150MotRdReg", f"0, 1, {kind}", status,
                              position + (kind == 258) * rng.choice([0, 50])))
    times = sorted(rng.choice([0, rng.random(), rng.random() * 1e-4, rng.random() * 1e6])
                   for _ in lines)
    return "".join(f"{time_s:.6f} {name}({arguments}) = 0x{status:04x}"
                   + (f" -> {rest[0]}" if rest and status == 0 else "") + "\n"
                   for time_s, (name, arguments, status, *rest) in zip(times, lines))


def random_calls(rng: random.Random) -> str:
    """Well-formed lines of the module's calls with arguments near the values that matter, times
    that mostly run forwards, successes and failures."""
    lines = []
    time_s = 0.0
    for _ in range(rng.randint(1, 60)):
        time_s += rng.choice([0, 1e-6, 1e-3, 0.05, rng.random() * 10, -1e-6])
        name = rng.choice(NAMES + ["QZT6150MotRdReg"] * 8)
        arguments = [rng.choice([0, 0, 0, 1, 16]), rng.choice(SELECTIONS)]
        if name == "QZT6150MotRdReg":
            arguments.append(rng.choice(REGISTERS))
        elif name == "QZT6150MotWrReg":
            arguments += [rng.choice(REGISTERS), random_number(rng)]
        elif name == "QZT6150BuildCompTable":
            table = sorted(rng.sample(range(-1000, 100000), rng.randint(0, 5)))
            arguments += ["[" + " ".join(map(str, table)) + "]", len(table)]
        elif name == "QZT6150MotAxisParaSet":
            arguments += [0] + [rng.choice([0, 1, 1000, 8000, random_number(rng)])
                                for _ in range(5)]
        elif name in ("QZT6150MotDevOpen", "QZT6150MotDevClose", "QZT6150MotReset"):
            arguments = arguments[:1]
        arguments += [random_number(rng) for _ in range(ARGUMENT_COUNTS[name] - len(arguments))]
        status = rng.choice([0, 0, 0, 0x0104, 0x0301, 0x0603, rng.randint(1, 2**32 - 1)])
        line = (f"{max(time_s, 0):.6f} {name}({', '.join(map(str, arguments))}) = 0x{status:04x}")
        if name == "QZT6150MotRdReg" and status == 0:
            line += f" -> {rng.choice([0, 0, 50, 100000, random_number(rng)])}"
        elif name == "QZTM6150SimGetAxisState" and status == 0:
            line += (f" -> position {random_number(rng)}, target {random_number(rng)}, "
                     f"moving {rng.randrange(2)}, at_limit {rng.randrange(2)}")
        lines.append(line + "\n")
    return "".join(lines)


def mutate(data: bytes, rng: random.Random, corpus) -> bytes:
    """`data` changed in one way: at the level of lines, numbers, names or bytes."""
    lines = data.splitlines(keepends=True) or [b""]
    choice = rng.randrange(10)
    if choice == 0:
        del lines[rng.randrange(len(lines))]
    elif choice == 1:
        index = rng.randrange(len(lines))
        lines[index:index] = [lines[index]] * rng.choice([1, 2, 50])
    elif choice == 2:
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
    elif choice == 3:
        other = rng.choice(corpus).splitlines(keepends=True) or [b""]
        lines.insert(rng.randrange(len(lines) + 1), rng.choice(other))
    elif choice in (4, 5):
        numbers = list(NUMBER.finditer(data))
        if numbers:
            found = rng.choice(numbers)
            pool = INTERESTING_TIMES if b"." in found.group() else INTERESTING_NUMBERS
            return data[:found.start()] + rng.choice(pool) + data[found.end():]
    elif choice == 6:
        index = rng.randrange(len(lines))
        lines[index] = re.sub(rb"QZT6150\w+", rng.choice(NAMES).encode(), lines[index], count=1)
    elif choice == 7:
        at = rng.randrange(len(data) + 1)
        return data[:at] + rng.choice(TOKENS) + data[at:]
    elif choice == 8 and data:
        at = rng.randrange(len(data))
        return data[:at] + bytes([rng.randrange(256)]) + data[at + 1:]
    else:
        return data[:rng.randrange(len(data) + 1)]
    return b"".join(lines)


def on_alarm(signum, frame):
    raise Hang(f"no answer within {HANG_S} s")


def read_run(path: str, block_bytes: int):
    """Reads and takes apart the trace as the command does; returns the run, or None for a
    refusal, which must come as a TraceError naming the file. Raises AssertionError unless
    reading it in blocks of `block_bytes` gives the same calls or the same refusal, or the steps
    of the compare value held are out of order."""
    try:
        trace = read_trace(path)
    except TraceError as error:
        if not str(error).startswith(path + ":"):
            raise AssertionError(f"refusal that does not name the file: {error}") from None
        try:
            read_trace(path, block_bytes)
        except TraceError as again:
            if str(again) == str(error):
                return None
            raise AssertionError(f"in blocks of {block_bytes} bytes: {again}") from None
        raise AssertionError(f"in blocks of {block_bytes} bytes: no refusal") from None
    in_blocks = read_trace(path, block_bytes)
    if not all(np.array_equal(getattr(trace, column), getattr(in_blocks, column))
               for column in ("time_s", "word")) or not all(
                   np.array_equal(getattr(trace, column)[trace.call],
                                  getattr(in_blocks, column)[in_blocks.call])
                   for column in ("operation", "status", "arguments")) or not all(
                       np.array_equal(*columns) for columns in zip(trace.states, in_blocks.states)):
        raise AssertionError(f"in blocks of {block_bytes} bytes: other calls")
    if tables_by_row(trace) != tables_by_row(in_blocks):
        raise AssertionError(f"in blocks of {block_bytes} bytes: other tables")
    try:
        run = axis_run(trace, *choose_axis(trace))
    except TraceError as error:
        if not str(error).startswith(path + ":"):
            raise AssertionError(f"refusal that does not name the file: {error}") from None
        return None
    # The close-up finds its steps by time.
    if np.any(np.diff(run.compare_held.time_s) < 0):
        raise AssertionError("steps of the compare value held out of order in time")
    return run


def tables_by_row(trace) -> list:
    return [(row, trace.tables[call].tolist()) for row, call in enumerate(trace.call.tolist())
            if call in trace.tables]


def shape(run) -> tuple:
    """What the drawing of `run` depends on, coarsely: inputs of a new shape are drawn."""
    def bucket(items):
        return min(len(items), 64).bit_length()

    def span(values):
        spread = max(values) - min(values) if values else 0
        return int(math.log10(spread)) if spread > 0 else -99

    times = run.positions.time_s.tolist() + run.compare_values.time_s.tolist()
    marks = ([mark.time_s for mark in run.move_starts + run.limit_stops]
             + run.failed_calls.time_s.tolist())
    return (bucket(run.positions.time_s), bucket(run.compare_values.time_s),
            bucket(run.compare_held.time_s),
            bucket(run.speeds.start_s), bucket(run.move_starts), bucket(run.failed_calls.time_s),
            bucket(run.limit_stops), run.compare_table, span(times), span(times + marks),
            span(run.positions.value.tolist() + run.compare_values.value.tolist()),
            len(set(times)) < len(times))


def check_command(command, folder: str, path: str, extension: str) -> None:
    """Runs the command on the trace at `path`; raises AssertionError unless it wrote a whole
    picture and nothing on standard error, or refused in one line naming the file and wrote
    nothing."""
    output = os.path.join(folder, "run" + extension)
    stderr = io.StringIO()
    with contextlib.redirect_stderr(stderr):
        status = command.main([path, output])
    files = sorted(os.listdir(folder))
    if status == 1:
        message = stderr.getvalue()
        if not (message.startswith(f"plot-trace: {path}:") and message.count("\n") == 1
                and message.endswith("\n")):
            raise AssertionError(f"refusal not one line naming the file: {message!r}")
        if files != ["run.trace"]:
            raise AssertionError(f"refusal left files behind: {files}")
        return
    if status != 0 or stderr.getvalue():
        raise AssertionError(f"exit status {status}, standard error {stderr.getvalue()!r}")
    if files != sorted(["run.trace", "run" + extension]):
        raise AssertionError(f"files after drawing: {files}")
    with open(output, "rb") as file:
        picture = file.read()
    os.remove(output)
    if extension == ".png":
        if not (picture.startswith(PNG_SIGNATURE) and picture.endswith(PNG_END)):
            raise AssertionError("PNG not whole")
    else:
        ElementTree.fromstring(picture)


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    corpus = []
    for path in sorted(glob.glob(os.path.join(SEEDS, "*")) + glob.glob(os.path.join(KEPT, "*"))):
        with open(path, "rb") as file:
            corpus.append(file.read())
    os.makedirs(KEPT, exist_ok=True)
    command = load_command()
    signal.signal(signal.SIGALRM, on_alarm)
    shapes = set()
    inputs = drawn = 0
    deadline = time.monotonic() + seconds
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.trace")
        while time.monotonic() < deadline:
            data = random_trace(rng) if rng.randrange(4) == 0 else rng.choice(corpus)
            for _ in range(rng.choice([0, 1, 1, 2, 4, 8])):
                data = mutate(data, rng, corpus)
            data = data[:INPUT_BYTES_MAX]
            with open(path, "wb") as file:
                file.write(data)
            inputs += 1
            signal.alarm(HANG_S)
            try:
                run = read_run(path, rng.randint(1, 64))
                if run is not None and shape(run) not in shapes:
                    shapes.add(shape(run))
                    check_command(command, folder, path, rng.choice([".png", ".svg"]))
                    drawn += 1
                    corpus.append(data)
                    with open(os.path.join(KEPT, f"{seed}-{drawn}.trace"), "wb") as file:
                        file.write(data)
                elif rng.randrange(200) == 0:
                    check_command(command, folder, path, ".png")  # refusals through the command
            except Exception:
                signal.alarm(0)
                with open(CRASH, "wb") as file:
                    file.write(data)
                traceback.print_exc()
                print(f"plot_trace_fuzzer: a fault after {inputs} inputs; its input is in {CRASH}",
                      file=sys.stderr)
                return 1
            signal.alarm(0)
    print(f"plot_trace_fuzzer: {inputs} inputs in {seconds:g} s, {drawn} of new shapes drawn, "
          f"no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
