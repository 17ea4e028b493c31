#!/usr/bin/python3
"""Times tools/plot-trace on long traces made by the built library:
    bench/plot_trace_bench.py [BUILD_DIR [WORK_DIR]]      (build and build/plot_trace_bench)

Writes six traces through the library itself, then draws each under /usr/bin/time -v and prints
its wall time and peak memory:
- demo: the CompareDemo run that `make plot` draws, on the virtual clock;
- failed_reads: 2000 position reads, each followed by a read of a register the module does not
  have (refused with 0x0301), so 2000 failed calls on the axis;
- failed_calls: a million calls on the axis, a position read and nine calls the module refuses,
  each with a status or an operation of its own, over and over;
- polling: a move of 100000 pulses watched by a million reads of the position, at ten times real
  time, so the reads see the whole move and the axis standing after it;
- state_polling: the same move watched by a million reads of the axis state
  (QZTM6150SimGetAxisState), as examples/move_axis.c watches its move;
- compare_polling: the same move over CompareDemo's table of 1000 entries, watched by half a
  million reads of the position each followed by one of the compare value.
Last, the floor of the polling trace's plot in the same way: bench/plot_trace_floor.py, Python
with matplotlib starting, the file read once in the least way and a line of its million points
drawn, and the plot's time as a multiple of it.
"""
import ctypes
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
POLLS = 1_000_000
FAILED_READS = 2000
FAILED_CALLS_ROUNDS = 100_000  # of ten calls each
REGISTER_POSITION = 257
REGISTER_COMPARE = 258
COMPARE_TABLE = range(50, 50001, 50)  # CompareDemo's
REGISTER_UNKNOWN = 259
AXIS_X = 1
AXIS_NONE = 0
AXES_XY = 3


class AxisState(ctypes.Structure):
    """QZTM6150SimAxisState of QZTM6150Sim.h."""
    _fields_ = [("position", ctypes.c_int32), ("target", ctypes.c_int32),
                ("moving", ctypes.c_uint32), ("at_limit", ctypes.c_uint32)]


def traced_library(build_dir: str, trace: str, kind: str):
    """Loads the library with its trace going to `trace` (read from the environment at load) in a
    process of its own, so each trace gets a library of its own."""
    os.environ["QZTM6150_TRACE"] = trace
    os.environ["QZTM6150_SIM_SPEED"] = "10"
    library = ctypes.CDLL(os.path.join(build_dir, "bin", "libQZTM6150.so"))
    library.QZT6150MotDevOpen(0)
    if kind == "compare_polling":
        table = (ctypes.c_int32 * len(COMPARE_TABLE))(*COMPARE_TABLE)
        library.QZT6150BuildCompTable(0, AXIS_X, table, len(COMPARE_TABLE))
    library.QZT6150MotAxisParaSet(0, AXIS_X, 0, 1000, 8000, 800000, 480000, 960000)
    library.QZT6150MotPtp(0, AXIS_X, 0, 100000, 0, 0, 0)
    return library


def write_trace(build_dir: str, trace: str, kind: str) -> None:
    if os.path.exists(trace):
        os.remove(trace)
    child = os.fork()
    if child:
        _, status = os.waitpid(child, 0)
        if status != 0:
            sys.exit(f"plot_trace_bench: writing {trace} failed")
        return
    library = traced_library(build_dir, trace, kind)
    word = ctypes.c_uint32()
    read = library.QZT6150MotRdReg
    if kind == "polling":
        for _ in range(POLLS):
            read(0, AXIS_X, REGISTER_POSITION, ctypes.byref(word))
    elif kind == "compare_polling":
        for _ in range(POLLS // 2):
            read(0, AXIS_X, REGISTER_POSITION, ctypes.byref(word))
            read(0, AXIS_X, REGISTER_COMPARE, ctypes.byref(word))
    elif kind == "state_polling":
        state = AxisState()
        for _ in range(POLLS):
            library.QZTM6150SimGetAxisState(0, AXIS_X, ctypes.byref(state))
    elif kind == "failed_reads":
        for _ in range(FAILED_READS):
            read(0, AXIS_X, REGISTER_POSITION, ctypes.byref(word))
            read(0, AXIS_X, REGISTER_UNKNOWN, ctypes.byref(word))
    else:
        refused = [  # each refused with a status or on an operation of its own
            lambda: read(0, AXIS_X, REGISTER_UNKNOWN, ctypes.byref(word)),
            lambda: read(0, AXIS_NONE, REGISTER_POSITION, ctypes.byref(word)),
            lambda: read(0, AXES_XY, REGISTER_POSITION, ctypes.byref(word)),
            lambda: library.QZT6150MotWrReg(0, AXIS_X, REGISTER_UNKNOWN, 0),
            lambda: library.QZT6150MotPtp(0, AXIS_NONE, 0, 1, 0, 0, 0),
            lambda: library.QZT6150MotPtp(0, AXIS_X, 1, 1, 0, 0, 0),  # mode 1
            lambda: library.QZT6150BuildCompTable(0, AXIS_X, None, 3),
            lambda: library.QZT6150MotAxisParaSet(0, AXIS_X, 0, 0, 8000, 800000, 480000, 960000),
            lambda: library.QZT6150MotExtMode(0, AXIS_X, 2, 0),
        ]
        for _ in range(FAILED_CALLS_ROUNDS):
            read(0, AXIS_X, REGISTER_POSITION, ctypes.byref(word))
            for call in refused:
                call()
    library.QZT6150MotDevClose(0)
    os._exit(0)


def write_demo_trace(build_dir: str, trace: str) -> None:
    if os.path.exists(trace):
        os.remove(trace)
    environment = dict(os.environ, QZTM6150_TRACE=trace,
                       LD_PRELOAD=os.path.join(build_dir, "bin", "libqztm6150-virtual-time.so"))
    subprocess.run([os.path.join(build_dir, "bin", "CompareDemo")], input=b"0\n\n", check=True,
                   stdout=subprocess.DEVNULL, env=environment)


def timed(command: list) -> tuple:
    """Runs `command` under /usr/bin/time -v; returns its wall time in seconds, its peak memory in
    MB and what it printed."""
    result = subprocess.run(["/usr/bin/time", "-v", *command], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"plot_trace_bench: {' '.join(command)}: {result.stderr}")
    report = dict(line.strip().rsplit(": ", 1) for line in result.stderr.splitlines()
                  if ": " in line)
    minutes, seconds = report["Elapsed (wall clock) time (h:mm:ss or m:ss)"].rsplit(":", 1)
    return (float(minutes) * 60 + float(seconds),
            int(report["Maximum resident set size (kbytes)"]) / 1024, result.stdout.strip())


def main() -> None:
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    work_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build_dir, "plot_trace_bench")
    os.makedirs(work_dir, exist_ok=True)
    for kind in ("demo", "failed_reads", "failed_calls", "compare_polling", "state_polling",
                 "polling"):
        trace = os.path.join(work_dir, kind + ".trace")
        if kind == "demo":
            write_demo_trace(build_dir, trace)
        else:
            write_trace(build_dir, trace, kind)
        with open(trace, "rb") as file:
            lines = sum(1 for _ in file)
        plot_s, plot_mb, _ = timed([os.path.join(ROOT, "tools", "plot-trace"), trace,
                                    trace + ".png"])
        print(f"{kind}: {lines} calls, {os.path.getsize(trace) / 1e6:.1f} MB: {plot_s:.2f} s "
              f"wall, {plot_mb:.0f} MB peak", flush=True)
    floor_s, floor_mb, parts = timed([os.path.join(ROOT, "bench", "plot_trace_floor.py"), trace,
                                      trace + ".floor.png"])
    print(f"floor of polling: {floor_s:.2f} s wall, {floor_mb:.0f} MB peak ({parts}); the plot "
          f"takes {plot_s / floor_s:.2f} times as long")


if __name__ == "__main__":
    main()
