#!/usr/bin/python3
"""The least a plot of a long polling trace costs: bench/plot_trace_floor.py TRACE OUTPUT.

Starts Python with NumPy and matplotlib, reads the trace once in the least way (blocks of a
megabyte split into lines, of each line with a word its time and word cut out, checked in no way,
made arrays), and draws the words against the times as one line, saved as a PNG of the plotter's
size. Prints the seconds each part took in this process; the whole run, the start included, is for
bench/plot_trace_bench.py to time.
"""
import sys
import time

import numpy as np
from matplotlib.figure import Figure

BLOCK_BYTES = 1 << 20


def main() -> None:
    trace, output = sys.argv[1:3]
    started = time.perf_counter()
    times, words = [], []
    with open(trace, "rb") as file:
        rest = b""
        while chunk := file.read(BLOCK_BYTES):
            block, rest = (rest + chunk).rsplit(b"\n", 1)
            reads = [line.rpartition(b" -> ") for line in block.split(b"\n")]
            times.append(np.array([line[:line.find(b" ")] for line, word, _ in reads if word])
                         .astype(np.float64))
            words.append(np.array([word for _, arrow, word in reads if arrow]).astype(np.int64))
    times, words = np.concatenate(times), np.concatenate(words)
    read = time.perf_counter()
    figure = Figure(figsize=(10, 6), dpi=100)
    figure.add_subplot().plot(times, words)
    figure.savefig(output, format="png")
    drawn = time.perf_counter()
    print(f"read {read - started:.2f} s, drew {drawn - read:.2f} s, {len(words)} points")


if __name__ == "__main__":
    main()
