#!/usr/bin/python3
"""Times tools/plot-trace on long traces made by the built library:
    bench/plot_trace_bench.py [BUILD_DIR [WORK_DIR]]      (build and build/plot_trace_bench)

Writes three traces through the library itself, then draws each under /usr/bin/time -v and prints
its wall time and peak memory:
- polling: a move of 100000 pulses watched by a million reads of the position, at ten times real
  time, so the reads see the whole move and the axis standing after it;
- failed_reads: 2000 position reads, each followed by a read of a register the module does not
  have (refused with 0x0301), so 2000 failed calls on the axis;
- demo: the CompareDemo run that `make plot` draws, on the virtual clock.
"""
import ctypes
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
POLLS = 1_000_000
FAILED_READS = 2000
REGISTER_POSITION = 257
REGISTER_UNKNOWN = 259
AXIS_X = 1


def traced_library(build_dir: str, trace: str):
    """Loads the library with its trace going to `trace` (read from the environment at load) in a
    process of its own, so each trace gets a library of its own."""
    os.environ["QZTM6150_TRACE"] = trace
    os.environ["QZTM6150_SIM_SPEED"] = "10"
    library = ctypes.CDLL(os.path.join(build_dir, "bin", "libQZTM6150.so"))
    library.QZT6150MotDevOpen(0)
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
    library = traced_library(build_dir, trace)
    word = ctypes.c_uint32()
    read = library.QZT6150MotRdReg
    if kind == "polling":
        for _ in range(POLLS):
            read(0, AXIS_X, REGISTER_POSITION, ctypes.byref(word))
    else:
        for _ in range(FAILED_READS):
            read(0, AXIS_X, REGISTER_POSITION, ctypes.byref(word))
            read(0, AXIS_X, REGISTER_UNKNOWN, ctypes.byref(word))
    library.QZT6150MotDevClose(0)
    os._exit(0)


def write_demo_trace(build_dir: str, trace: str) -> None:
    if os.path.exists(trace):
        os.remove(trace)
    environment = dict(os.environ, QZTM6150_TRACE=trace,
                       LD_PRELOAD=os.path.join(build_dir, "bin", "libqztm6150-virtual-time.so"))
    subprocess.run([os.path.join(build_dir, "bin", "CompareDemo")], input=b"0\n\n", check=True,
                   stdout=subprocess.DEVNULL, env=environment)


def timed_plot(trace: str) -> str:
    """Draws `trace` to a PNG beside it under /usr/bin/time -v; returns the figures it reports."""
    result = subprocess.run(["/usr/bin/time", "-v", os.path.join(ROOT, "tools", "plot-trace"),
                             trace, trace + ".png"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"plot_trace_bench: {trace}: {result.stderr}")
    report = dict(line.strip().rsplit(": ", 1) for line in result.stderr.splitlines()
                  if ": " in line)
    return (f"{report['Elapsed (wall clock) time (h:mm:ss or m:ss)']} wall, "
            f"{int(report['Maximum resident set size (kbytes)']) / 1024:.0f} MB peak")


def main() -> None:
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    work_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build_dir, "plot_trace_bench")
    os.makedirs(work_dir, exist_ok=True)
    for kind in ("demo", "failed_reads", "polling"):
        trace = os.path.join(work_dir, kind + ".trace")
        if kind == "demo":
            write_demo_trace(build_dir, trace)
        else:
            write_trace(build_dir, trace, kind)
        with open(trace, "rb") as file:
            lines = sum(1 for _ in file)
        print(f"{kind}: {lines} calls, {os.path.getsize(trace) / 1e6:.1f} MB: {timed_plot(trace)}",
              flush=True)


if __name__ == "__main__":
    main()
