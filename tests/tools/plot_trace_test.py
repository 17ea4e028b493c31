#!/usr/bin/python3
"""Tests of tools/plot-trace: the series and marks it takes from real traces, the images it
writes, and its refusals of bad input."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools")
TOOL = os.path.join(TOOLS, "plot-trace")
sys.path.insert(0, TOOLS)

from trace_plot.axis_run import LimitStop, MoveStart, axis_run, choose_axis  # noqa: E402
from trace_plot.trace_file import (ARGUMENT_COUNTS, BLOCK_BYTES, OPERATIONS,  # noqa: E402
                                   TraceError, read_trace)

import numpy as np  # noqa: E402  (matplotlib's, on Debian's interpreter)


def trace(name):
    return os.path.join(HERE, "traces", name)


NORMAL = trace("compare_demo_normal.trace")
LIMIT_AND_FAILED_READ = trace("compare_demo_limit_and_failed_read.trace")
TWO_AXES = trace("two_axes.trace")
# examples/move_axis.c, which polls QZTM6150SimGetAxisState, traced under build/bin/virtual-time:
# as it is, and with QZTM6150_SIM_LIMIT=6000.
MOVE_AXIS = trace("move_axis.trace")
MOVE_AXIS_LIMIT = trace("move_axis_limit.trace")


def run_of(path, axis=None):
    trace = read_trace(path)
    return axis_run(trace, *choose_axis(trace, axis=axis))


def points(series):
    """A run's reads as (time, word) pairs."""
    return list(zip(series.time_s.tolist(), series.value.tolist()))


def failures(run):
    """A run's failed calls as (time, name, status)."""
    return [(time_s, OPERATIONS[operation], status) for time_s, operation, status
            in zip(*(column.tolist() for column in run.failed_calls))]


def call_of(trace, row):
    """The call of a trace's row as (name, arguments as many as it has, status, word)."""
    call = trace.call[row]
    name = OPERATIONS[trace.operation[call]]
    return (name, tuple(trace.arguments[call][:ARGUMENT_COUNTS[name]].tolist()),
            int(trace.status[call]), int(trace.word[row]))


def para_set(time_s, selection, start_speed_pps, status=0):
    return (f"{time_s:.6f} QZT6150MotAxisParaSet(0, {selection}, 0, {start_speed_pps}, 800000, "
            f"800000, 480000, 960000) = 0x{status:04x}")


def axis_state(time_s, position, moving, at_limit, target=100000):
    return (f"{time_s:.6f} QZTM6150SimGetAxisState(0, 1) = 0x0000 -> position {position}, "
            f"target {target}, moving {moving}, at_limit {at_limit}")


def read_257(time_s, word):
    return f"{time_s:.6f} QZT6150MotRdReg(0, 1, 257) = 0x0000 -> {word}"


def tables_by_row(trace):
    """The tables a trace holds, as (row, entries) pairs."""
    return [(row, trace.tables[call].tolist()) for row, call in enumerate(trace.call.tolist())
            if call in trace.tables]


def held_at(run, time_s):
    """The compare value the run's steps show held at `time_s`, None where they show none."""
    at = np.searchsorted(run.compare_held.time_s, time_s, "right") - 1
    value = run.compare_held.value[at] if at >= 0 else np.nan
    return None if np.isnan(value) else int(value)


class ExtractionTest(unittest.TestCase):
    def assert_speeds(self, speeds, expected):
        self.assertEqual(len(speeds.start_s), len(expected))
        for start_s, end_s, speed_pps, (expected_start_s, expected_end_s, pulses) in zip(
                *speeds, expected):
            self.assertEqual((start_s, end_s), (expected_start_s, expected_end_s))
            self.assertAlmostEqual(speed_pps, pulses / (end_s - start_s), places=6)

    def test_normal_run_gives_its_reads_and_its_move(self):
        trace = read_trace(NORMAL)
        self.assertEqual(len(trace), 23)
        self.assertEqual(choose_axis(trace), (0, "X"))
        # The table is checked, not kept.
        self.assertEqual(call_of(trace, 9), ("QZT6150BuildCompTable", (0, 1, 0, 1000), 0, 0))
        self.assertEqual(call_of(trace, 12), ("QZT6150MotRdReg", (0, 1, 257), 0, 0))
        self.assertEqual(call_of(trace, 14), ("QZT6150MotRdReg", (0, 1, 257), 0, 348))

        run = axis_run(trace, 0, "X")
        self.assertEqual(points(run.positions), [(0.000013, 0), (0.050015, 348), (0.100017, 748),
                                                 (6.250263, 49950), (6.300265, 50350)])
        self.assertEqual(points(run.compare_values),
                         [(0.000014, 50), (0.050016, 350), (0.100018, 750), (6.250264, 50000),
                          (6.300266, 50000)])
        self.assert_speeds(run.speeds, [(0.000013, 0.050015, 348), (0.050015, 0.100017, 400),
                                        (0.100017, 6.250263, 49202), (6.250263, 6.300265, 400)])
        self.assertEqual(run.move_starts, [MoveStart(0.000012, 100000)])
        self.assertEqual(failures(run), [])
        # The program stops watching at 50350, half way: a move still running is no limit stop.
        self.assertEqual(run.limit_stops, [])

    def test_failed_read_and_limit_stop_are_marked(self):
        run = run_of(LIMIT_AND_FAILED_READ)
        self.assertEqual(failures(run), [(0.900049, "QZT6150MotRdReg", 0x0009)])
        self.assertEqual(run.limit_stops, [LimitStop(3.800165, 30000, 100000)])
        # The failed read gives no position; the speed spans it.
        self.assertNotIn(0.900049, run.positions.time_s)
        self.assertIn((0.850047, 0.950051), list(zip(run.speeds.start_s, run.speeds.end_s)))
        self.assertEqual(run.speeds.speed_pps[-1], 0)

    def test_failures_are_shown_unless_a_valid_selection_leaves_the_axis_out(self):
        run = axis_run(trace_of("0.100000 QZT6150MotReset(0) = 0x0104",
                                "0.200000 QZT6150MotRdReg(0, 0, 257) = 0x0201",
                                "0.300000 QZT6150MotRdReg(0, 16, 257) = 0x0201",
                                "0.400000 QZT6150MotRdReg(0, 2, 257) = 0x0009",
                                "0.450000 QZT6150MotRdReg(0, 8, 257) = 0x0009",
                                "0.500000 QZT6150MotRdReg(0, 3, 257) = 0x0202",
                                "0.600000 QZT6150MotRdReg(1, 1, 257) = 0x0104",
                                "0.700000 QZT6150MotDevClose(0) = 0xdeadbeef",
                                "0.800000 QZT6150MotDevOpen(0) = 0x0001",
                                "0.900000 QZT6150MotRdReg(0, -2, 257) = 0x0201",
                                "1.000000 QZT6150BuildCompTable(0, 1, [50 100], 2) = 0xdeadbeef"),
                       0, "X")
        self.assertEqual(failures(run), [(0.1, "QZT6150MotReset", 0x0104),
                                         (0.2, "QZT6150MotRdReg", 0x0201),
                                         (0.3, "QZT6150MotRdReg", 0x0201),
                                         (0.5, "QZT6150MotRdReg", 0x0202),
                                         (0.7, "QZT6150MotDevClose", 0xdeadbeef),
                                         (0.8, "QZT6150MotDevOpen", 0x0001),
                                         (0.9, "QZT6150MotRdReg", 0x0201),
                                         (1.0, "QZT6150BuildCompTable", 0xdeadbeef)])

    # (case, the lines between the open and the move, the times of the reads of 0 after it,
    # whether they show a limit stop). A running axis passes a pulse at least every 1/SV seconds.
    STANDING_READS = [
        ("slow run still moving: reads 1 us apart at SV 1000",
         [para_set(0.000002, 15, 1000)], (0.000004, 0.000005), False),
        ("slowest run still moving: reads 0.6 s apart at SV 1",
         [para_set(0.000002, 15, 1)], (0.000004, 0.600004), False),
        ("reads further apart than a pulse at SV 1000",
         [para_set(0.000002, 15, 1000)], (0.000004, 0.001006), True),
        ("reads 334 us apart as shown, more than a pulse at SV 3000 (333.3 us), but rounding "
         "may make them 333 us", [para_set(0.000002, 15, 3000)], (0.000004, 0.000338), False),
        ("reads 335 us apart as shown: more than a pulse at SV 3000 however rounded",
         [para_set(0.000002, 15, 3000)], (0.000004, 0.000339), True),
        ("no SV in the trace: two equal reads",
         [], (0.000004, 0.000005), True),
        ("SV set for Y only: none for X",
         [para_set(0.000002, 2, 1000)], (0.000004, 0.000005), True),
        ("a failed set keeps the SV before it",
         [para_set(0.000001, 1, 1000), para_set(0.000002, 1, 100000, status=0x0301)],
         (0.000004, 0.000504), False),
        ("the last set before the move counts",
         [para_set(0.000001, 1, 100), para_set(0.000002, 1, 1000)], (0.000004, 0.005004), True),
        ("three reads, each closer than a pulse at SV 1000, together further",
         [para_set(0.000002, 15, 1000)], (0.000004, 0.000604, 0.001204), True),
        ("a reset clears the SV",
         [para_set(0.000001, 1, 1000), "0.000002 QZT6150MotReset(0) = 0x0000"],
         (0.000004, 0.000005), True),
    ]

    def test_limit_stop_needs_reads_standing_longer_than_a_pulse_at_sv(self):
        for case, before_move, reads_s, stops in self.STANDING_READS:
            lines = ["0.000000 QZT6150MotDevOpen(0) = 0x0000", *before_move,
                     "0.000003 QZT6150MotPtp(0, 1, 0, 100000, 0, 0, 0) = 0x0000",
                     *(read_257(time_s, 0) for time_s in reads_s)]
            with self.subTest(case):
                run = axis_run(trace_of(*lines), 0, "X")
                self.assertEqual(run.limit_stops,
                                 [LimitStop(reads_s[0], 0, 100000)] if stops else [], case)

    def test_moves_start_where_a_write_of_257_put_the_axis(self):
        run = run_of(TWO_AXES, axis="X")
        self.assertEqual(run.move_starts, [MoveStart(0.000003, 2000), MoveStart(0.600015, 1000)])
        # The second move ends at 1500, 500 written plus its 1000: on target, no limit stop.
        self.assertEqual(points(run.positions)[-2:], [(1.700019, 1500), (1.800021, 1500)])
        self.assertEqual(run.limit_stops, [])
        # The write moves the position without a speed: no speed spans 0.600011 to 0.600014.
        self.assertNotIn(0.600011, run.speeds.start_s)

        run = run_of(TWO_AXES, axis="Y")
        self.assertEqual(points(run.positions),
                         [(0.100006, -748), (0.300009, -1000), (0.600012, -1000)])
        self.assertEqual(run.move_starts, [MoveStart(0.000003, -1000)])
        self.assertEqual(run.limit_stops, [])

    # (the call between reads of X on board 0 at 1000 and at 0, whether it sets X's position)
    POSITION_SETS = [("QZT6150MotWrReg(0, 1, 257, 0) = 0x0000", True),
                     ("QZT6150MotWrReg(0, 3, 257, 0) = 0x0000", True),
                     ("QZT6150MotWrReg(0, 15, 257, 0) = 0x0000", True),
                     ("QZT6150MotWrReg(0, 2, 257, 0) = 0x0000", False),
                     ("QZT6150MotWrReg(0, 1, 532, 0) = 0x0000", False),
                     ("QZT6150MotWrReg(0, 1, 257, 0) = 0x0301", False),
                     ("QZT6150MotWrReg(1, 1, 257, 0) = 0x0000", False),
                     ("QZT6150MotReset(0) = 0x0000", True),
                     ("QZT6150MotReset(0) = 0x0104", False),
                     ("QZT6150MotReset(1) = 0x0000", False),
                     ("QZT6150MotPtp(0, 1, 0, -1000, 0, 0, 0) = 0x0000", False)]

    def test_write_of_257_or_reset_sets_every_axis_it_selects_on_its_board(self):
        for call, sets_x in self.POSITION_SETS:
            with self.subTest(call):
                run = axis_run(trace_of(
                    "0.100000 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 1000", f"0.120000 {call}",
                    "0.140000 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0"), 0, "X")
                # Taken across the write, the speed would be -1000 pulses in 40 ms.
                self.assertEqual(run.speeds.speed_pps.round(6).tolist(),
                                 [] if sets_x else [-25000])

    def test_moves_are_the_successful_ones_on_the_board(self):
        run = axis_run(trace_of("0.100000 QZT6150MotPtp(0, 1, 0, 100, 0, 0, 0) = 0x0000",
                                "0.200000 QZT6150MotPtp(0, 1, 0, 200, 0, 0, 0) = 0x0601",
                                "0.300000 QZT6150MotPtp(1, 1, 0, 300, 0, 0, 0) = 0x0000",
                                read_257(1.0, 100), read_257(2.0, 100)), 0, "X")
        self.assertEqual(run.move_starts, [MoveStart(0.1, 100)])
        self.assertEqual(run.limit_stops, [])

    def test_axis_must_be_chosen_when_several_are_read(self):
        trace = read_trace(TWO_AXES)
        with self.assertRaises(TraceError) as raised:
            choose_axis(trace)
        self.assertEqual(str(raised.exception), f"{TWO_AXES}: reads of several axes (board 0 axis "
                         "X, board 0 axis Y): choose one with --board and --axis")
        self.assertEqual(choose_axis(trace, board=0, axis="Y"), (0, "Y"))
        trace_of_two_boards = trace_of(
            "0.000001 QZT6150MotRdReg(1, 1, 257) = 0x0000 -> 0",
            "0.000002 QZT6150MotRdReg(0, 8, 257) = 0x0000 -> 0")
        self.assertEqual(choose_axis(trace_of_two_boards, board=1), (1, "X"))
        self.assertEqual(choose_axis(trace_of_two_boards, axis="U"), (0, "U"))
        # The board chosen gives its own reads only.
        trace_of_two_boards = trace_of(read_257(0.000001, 5),
                                       "0.000002 QZT6150MotRdReg(1, 1, 257) = 0x0000 -> 7")
        self.assertEqual(points(axis_run(trace_of_two_boards, 1, "X").positions), [(0.000002, 7)])
        with self.assertRaises(TraceError) as raised:
            choose_axis(trace, board=1)
        self.assertEqual(str(raised.exception), f"{TWO_AXES}: no successful read of register 257 "
                         "or 258 or of an axis state for board 1")
        with self.assertRaises(TraceError) as raised:
            choose_axis(trace, board=0, axis="Z")
        self.assertTrue(str(raised.exception).endswith(" for board 0 axis Z"))

    def test_table_is_taken_whatever_it_holds(self):
        trace = trace_of("0.000010 QZT6150BuildCompTable(0, 1, [50 100 [not read], x, y], 1000)"
                         " = 0x0403", "0.000011 QZT6150BuildCompTable(0, 1, NULL, 3) = 0x0401")
        self.assertEqual([call_of(trace, row) for row in range(2)],
                         [("QZT6150BuildCompTable", (0, 1, 0, 1000), 0x0403, 0),
                          ("QZT6150BuildCompTable", (0, 1, 0, 3), 0x0401, 0)])

    def test_axis_state_lines_are_position_samples_beside_the_reads(self):
        trace = trace_of("0.000013 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0",
                         "0.100017 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> position -748, "
                         "target -2147483648, moving 1, at_limit 0",
                         "0.100018 QZTM6150SimGetAxisState(0, 3) = 0x0202",
                         "0.100019 QZTM6150SimGetAxisState(0, 2) = 0x0000 -> position 5, "
                         "target 2147483647, moving 0, at_limit 1")
        self.assertEqual([call_of(trace, row) for row in (1, 2)],
                         [("QZTM6150SimGetAxisState", (0, 1), 0, -748),
                          ("QZTM6150SimGetAxisState", (0, 3), 0x0202, 0)])
        self.assertEqual([column.tolist() for column in trace.states],
                         [[1, 3], [-2**31, 2**31 - 1], [True, False], [False, True]])
        self.assertEqual(points(axis_run(trace, 0, "X").positions),
                         [(0.000013, 0), (0.100017, -748)])

    def test_example_polled_by_axis_state_gives_its_move_and_its_limit_stop(self):
        # (trace, its last position samples, its limit stops)
        for path, last_samples, stops in (
                (MOVE_AXIS, [(1.200015, 9549), (1.300016, 10000)], []),
                # One read at the switch: too few for the reads alone to show a stop.
                (MOVE_AXIS_LIMIT, [(0.700010, 5549), (0.800011, 6000)],
                 [LimitStop(0.800011, 6000, 10000)])):
            with self.subTest(os.path.basename(path)):
                trace = read_trace(path)
                self.assertEqual(choose_axis(trace), (0, "X"))
                run = axis_run(trace, 0, "X")
                self.assertEqual(points(run.positions)[0], (0.100004, 748))
                self.assertEqual(points(run.positions)[-2:], last_samples)
                self.assertEqual(run.move_starts, [MoveStart(0.000003, 10000)])
                self.assertEqual(run.limit_stops, stops)
                self.assertEqual(run.speeds.speed_pps.round().tolist()[1:3], [8000, 8000])
                self.assertEqual((failures(run), run.compare_table), ([], False))

    # (case, the position samples after a move of 100000 from 0, the limit stop they show, as
    # (time, position, target), or None). Axis states read after the last that saw the axis
    # moving decide; without one, the reads do.
    STATES_AND_READS = [
        ("state at the switch: the stop is at the first sample standing there",
         [read_257(0.1, 500), read_257(0.2, 6000), axis_state(0.3, 6000, 0, 1, 100000)],
         (0.2, 6000, 100000)),
        ("state at the switch with the target it shows",
         [axis_state(0.1, 6000, 0, 1, target=7)], (0.1, 6000, 7)),
        ("state on target", [read_257(0.1, 6000), axis_state(0.2, 100000, 0, 0)], None),
        ("equal reads, then a state of the axis moving",
         [read_257(0.1, 0), read_257(0.2, 0), axis_state(0.3, 0, 1, 0)], None),
        ("a state of the axis moving, then equal reads",
         [axis_state(0.1, 0, 1, 0), read_257(0.2, 5), read_257(0.3, 5)], (0.2, 5, 100000)),
        ("a stop told by a state, then a move from there that a state sees end",
         [axis_state(0.1, 6000, 0, 1), "0.200000 QZT6150MotPtp(0, 1, 0, -1000, 0, 0, 0) = 0x0000",
          axis_state(0.3, 5000, 0, 0, target=5000)], (0.1, 6000, 100000)),
        ("a write of 257 after the last read, then a move from what it wrote",
         [read_257(0.1, 1000), "0.200000 QZT6150MotWrReg(0, 1, 257, 0) = 0x0000",
          "0.300000 QZT6150MotPtp(0, 1, 0, 500, 0, 0, 0) = 0x0000", read_257(1.0, 500),
          read_257(2.0, 500)], None),
        ("a reset after the last read, then a move from 0 to its end",
         [read_257(0.1, 1000), "0.200000 QZT6150MotReset(0) = 0x0000",
          "0.300000 QZT6150MotPtp(0, 1, 0, 500, 0, 0, 0) = 0x0000", read_257(1.0, 500),
          read_257(2.0, 500)], None),
        ("a stop, then a reset, then reads at 0", [read_257(1.0, 500), read_257(2.0, 500),
                                                  "3.000000 QZT6150MotReset(0) = 0x0000",
                                                  read_257(4.0, 0), read_257(5.0, 0)],
         (1.0, 500, 100000)),
        ("equal reads short of the target, then a state of the axis standing off the switch",
         [read_257(0.1, 6000), read_257(0.2, 6000), axis_state(0.3, 6000, 0, 0, target=6000)],
         None),
        ("an SV set while the axis moves leaves the move's own: none",
         [para_set(0.000002, 1, 1), read_257(0.1, 5), read_257(0.2, 5)], (0.1, 5, 100000)),
        ("reads still rising where the trace ends", [read_257(0.1, 0), read_257(0.2, 5),
                                                     read_257(0.3, 6)], None),
        ("one read after a stop short of the target, then a move from there to its end",
         [read_257(5.0, 6000), "6.000000 QZT6150MotPtp(0, 1, 0, -1000, 0, 0, 0) = 0x0000",
          read_257(7.0, 5000), read_257(8.0, 5000)], None),
    ]

    def test_limit_stop_of_a_negative_move_is_where_it_came_to_stand(self):
        run = axis_run(trace_of("0.000001 QZT6150MotPtp(0, 1, 0, -100000, 0, 0, 0) = 0x0000",
                                read_257(0.1, -500), read_257(0.5, -5000), read_257(1.0, -5000)),
                       0, "X")
        self.assertEqual(run.limit_stops, [LimitStop(0.5, -5000, -100000)])

    def test_axis_states_decide_a_limit_stop_before_the_reads(self):
        for case, samples, stop in self.STATES_AND_READS:
            with self.subTest(case):
                run = axis_run(trace_of("0.000001 QZT6150MotPtp(0, 1, 0, 100000, 0, 0, 0) = 0x0000",
                                        *samples), 0, "X")
                self.assertEqual(run.limit_stops, [LimitStop(*stop)] if stop else [])

    def test_compare_value_held_steps_through_the_table_one_entry_ahead(self):
        run = run_of(NORMAL)
        # From the read of 0 the value is 50; the line to the read of 348 at 0.050015 s reaches
        # 50 after 50/348 of its 50.002 ms, and each further 50 pulses as long again.
        steps = list(zip(*(column.tolist() for column in run.compare_held)))
        self.assertEqual([(round(time_s, 6), value) for time_s, value in steps[:4]],
                         [(0.000013, 50), (0.000014, 50), (0.007197, 100), (0.014381, 150)])
        # The steps end at the last position read.
        self.assertEqual(steps[-1][0], 6.300265)
        self.assertTrue(np.isnan(steps[-1][1]))
        # Every read shows what the steps hold at its time, but the last, after the steps end.
        for time_s, value in points(run.compare_values)[:-1]:
            self.assertEqual(held_at(run, time_s), value, time_s)
        # Held from a step to the next, the value stands above the position on the line between
        # the reads, by one entry of 50 pulses at the most, until it stays at the last entry.
        times_s, values = run.compare_held
        starts, ends = (np.interp(times_s[:-1], *run.positions),
                        np.interp(times_s[1:], *run.positions))
        values = values[:-1]
        ahead = values < 50000
        self.assertEqual(sorted(set(values[ahead].tolist())), list(range(50, 50000, 50)))
        self.assertLessEqual((values - starts)[ahead].max(), 50 + 1e-6)
        self.assertGreaterEqual((values - ends)[ahead].min(), -1e-6)

    # (case, the lines after the table [100 200 300] at 0.5 s, (time, the value held) pairs,
    # None for no line)
    HELD_CASES = [
        ("between reads the line steps where the position reaches an entry",
         [read_257(1.0, 0), read_257(2.0, 200)], [(1.4, 100), (1.6, 200), (2.5, None)]),
        ("a read holds the steps back to what it shows",
         [read_257(1.0, 0), "1.800000 QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 100",
          read_257(2.0, 200)], [(1.6, 100), (1.9, 100)]),
        ("a read raises the steps to what it shows",
         [read_257(1.0, 0), "1.200000 QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 300",
          read_257(2.0, 100)], [(1.1, 100), (1.3, 300)]),
        ("a write of 257 parts the line, the value never stepping back",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 1, 257, 0) = 0x0000",
          read_257(4.0, 0), read_257(5.0, 150)], [(1.5, 100), (2.5, None), (4.5, 200)]),
        ("a write of 257 of the position the axis stands at parts the line after the last read",
         [read_257(1.0, 0), read_257(2.0, 100), read_257(2.5, 100),
          "3.000000 QZT6150MotWrReg(0, 1, 257, 100) = 0x0000", read_257(4.0, 100),
          read_257(5.0, 150)], [(2.2, 200), (2.7, None), (4.5, 200)]),
        ("a write of 257 ahead parts the line: no steps across the gap",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 1, 257, 300) = 0x0000",
          read_257(4.0, 300), read_257(5.0, 300)], [(1.5, 100), (2.5, None), (4.5, 300)]),
        ("a write of 257 ahead raises the entry held over a later run below it",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 1, 257, 300) = 0x0000",
          read_257(4.0, 0), read_257(5.0, 100)], [(4.5, 300)]),
        ("a write of 257 on another axis leaves the entry held",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 2, 257, 300) = 0x0000",
          read_257(4.0, 100), read_257(5.0, 150)], [(4.5, 200)]),
        ("a read of 258 and a write of 257 each bound the steps",
         [read_257(1.0, 0), "1.500000 QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 100",
          read_257(2.0, 150), "3.000000 QZT6150MotWrReg(0, 1, 257, 250) = 0x0000",
          read_257(4.0, 250), read_257(5.0, 250)], [(1.2, 100), (1.9, 200), (4.5, 300)]),
        ("samples each alone between writes of 257: no line, no steps",
         [read_257(1.0, 0), "1.500000 QZT6150MotWrReg(0, 1, 257, 100) = 0x0000",
          read_257(2.0, 100)], [(1.2, None), (2.5, None)]),
        ("a move back holds the entry above the highest position",
         [read_257(1.0, 0), read_257(2.0, 150), read_257(3.0, 50)], [(2.5, 200), (2.9, 200)]),
        ("reads of 258 after the table's end leave its steps",
         [read_257(1.0, 0), read_257(2.0, 150), "3.000000 QZT6150MotWrReg(0, 1, 258, 7) = 0x0000",
          "3.500000 QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 7", read_257(4.0, 150),
          read_257(5.0, 250)], [(1.9, 200), (4.5, None)]),
        ("a table loaded between two samples steps from the later",
         [read_257(1.0, 0), "1.500000 QZT6150BuildCompTable(0, 1, [50 150], 2) = 0x0000",
          read_257(2.0, 100), read_257(3.0, 200)], [(1.2, None), (2.5, 150)]),
        ("a write of 258 ends the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 1, 258, 7) = 0x0000",
          read_257(4.0, 100), read_257(5.0, 150)], [(1.5, 100), (4.5, None)]),
        ("a write of 258 of several axes ends the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 3, 258, 7) = 0x0000",
          read_257(4.0, 100), read_257(5.0, 150)], [(1.5, 100), (4.5, None)]),
        ("a write of 258 of another axis keeps the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 2, 258, 7) = 0x0000",
          read_257(4.0, 100), read_257(5.0, 150)], [(1.5, 100), (4.5, 200)]),
        ("a write of another register keeps the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 1, 532, 7) = 0x0000",
          read_257(4.0, 100), read_257(5.0, 150)], [(1.5, 100), (4.5, 200)]),
        ("a failed write of 258 keeps the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotWrReg(0, 1, 258, 7) = 0x0301",
          read_257(4.0, 100), read_257(5.0, 150)], [(1.5, 100), (4.5, 200)]),
        ("a failed reset keeps the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotReset(0) = 0x0104",
          read_257(4.0, 100), read_257(5.0, 150)], [(1.5, 100), (4.5, 200)]),
        ("a reset ends the table",
         [read_257(1.0, 0), read_257(2.0, 100), "3.000000 QZT6150MotReset(0) = 0x0000",
          read_257(4.0, 0), read_257(5.0, 150)], [(1.5, 100), (4.5, None)]),
        ("a table the trace does not show whole",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 <1 not read>], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a failed load keeps the table before it",
         [read_257(1.0, 0), read_257(2.0, 100),
          "2.500000 QZT6150BuildCompTable(0, 1, [500 600], 2) = 0x0403", read_257(3.0, 150)],
         [(1.5, 100), (2.7, 200)]),
        ("a table the trace does not show whole, then one it shows",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 <1 not read>], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100),
          "2.500000 QZT6150BuildCompTable(0, 1, [50 150], 2) = 0x0000", read_257(3.0, 100),
          read_257(4.0, 200)], [(1.5, None), (3.5, 150)]),
        ("a table on another axis",
         ["0.600000 QZT6150BuildCompTable(0, 2, [100 200], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, 100)]),
        ("a table of ten-digit entries",
         ["0.600000 QZT6150BuildCompTable(0, 1, [-2147483648 2147483647], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, 2147483647)]),
        # Tables the module refuses, shown as taken: the trace does not hold what the axis held.
        ("a table of two equal entries",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 100], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a table with an entry past 32 bits",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 4294967296], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a table with an entry below 32 bits",
         ["0.600000 QZT6150BuildCompTable(0, 1, [-4294967296 100], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a table followed by other text",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 200]x, 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a table of more entries than its count",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 200 300], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a table of entries parted by commas",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100, 200], 2) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
        ("a table of negative entries",
         ["0.600000 QZT6150BuildCompTable(0, 1, [-300 -200 100], 3) = 0x0000",
          read_257(1.0, -400), read_257(2.0, -250)], [(1.5, -300), (1.9, -200)]),
        ("a table of fewer entries than its count",
         ["0.600000 QZT6150BuildCompTable(0, 1, [100 200], 3) = 0x0000",
          read_257(1.0, 0), read_257(2.0, 100)], [(1.5, None)]),
    ]

    def test_compare_value_held_is_drawn_only_where_the_trace_holds_the_table(self):
        for case, lines, expected in self.HELD_CASES:
            with self.subTest(case):
                run = axis_run(trace_of(
                    "0.500000 QZT6150BuildCompTable(0, 1, [100 200 300], 3) = 0x0000", *lines),
                    0, "X")
                self.assertEqual([(time_s, held_at(run, time_s)) for time_s, _ in expected],
                                 expected)
        self.assertEqual(len(run_of(LIMIT_AND_FAILED_READ).compare_held.time_s), 0)
        # A table loaded on Y, one that failed on X: X has none.
        trace = trace_of("0.500000 QZT6150BuildCompTable(0, 2, [100 200], 2) = 0x0000",
                         "0.600000 QZT6150BuildCompTable(0, 1, [100 200], 2) = 0x0403",
                         read_257(1.0, 0), "1.100000 QZT6150MotRdReg(0, 2, 258) = 0x0000 -> 100")
        self.assertEqual([axis_run(trace, 0, axis).compare_table for axis in "XY"], [False, True])
        self.assertEqual(len(axis_run(trace, 0, "X").compare_values.time_s), 0)  # Y's read is Y's

    def test_numbers_at_the_32_bit_bounds_are_read(self):
        trace = trace_of("0.000001 QZT6150MotWrReg(0, 1, 257, 2147483647) = 0x0000",
                         "0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> -2147483648",
                         "0.000003 QZT6150MotWrReg(0, 1, 257, -2147483648) = 0x0000",
                         "0.000004 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 2147483647",
                         "0.000005 QZT6150BuildCompTable(-2147483648, 1, NULL, 2147483647)"
                         " = 0x0002", "0.000006 QZT6150MotDevOpen(-2147483648) = 0x0101")
        self.assertEqual([(call_of(trace, row)[1][3], call_of(trace, row + 1)[3])
                          for row in (0, 2)], [(2**31 - 1, -2**31), (-2**31, 2**31 - 1)])
        self.assertEqual(call_of(trace, 4)[1], (-2**31, 1, 0, 2**31 - 1))
        self.assertEqual(call_of(trace, 5)[1], (-2**31,))

    def test_speeds_are_taken_a_microsecond_apart_but_not_within_one(self):
        # Of two samples in one microsecond the later counts.
        run = axis_run(trace_of(read_257(1.0, 0), read_257(1.0, 2), read_257(1.000001, 5)), 0, "X")
        self.assert_speeds(run.speeds, [(1.0, 1.000001, 3)])

    def test_a_move_across_the_counters_wrap_keeps_its_speed_and_its_target(self):
        run = axis_run(trace_of("0.100000 QZT6150MotWrReg(0, 1, 257, 2147483000) = 0x0000",
                                "0.200000 QZT6150MotPtp(0, 1, 0, 1000, 0, 0, 0) = 0x0000",
                                read_257(1.0, 2147483500), read_257(2.0, -2147483296),
                                read_257(3.0, -2147483296)), 0, "X")
        self.assert_speeds(run.speeds, [(1.0, 2.0, 500), (2.0, 3.0, 0)])
        self.assertEqual(run.limit_stops, [])

    # Times of 9 whole digits are read with the usual lines, longer ones with the others.
    def test_times_of_many_digits_are_read_to_the_microsecond(self):
        trace = trace_of("123456789.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 5",
                         "1234567890.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> -2147483648",
                         axis_state(1234567890.000003, -7, 0, 1, target=-8))
        self.assertEqual(trace.time_s.tolist(),
                         [123456789.000001, 1234567890.000002, 1234567890.000003])
        self.assertEqual([column.tolist() for column in trace.states], [[2], [-8], [False], [True]])
        self.assertEqual(trace.word.tolist(), [5, -2**31, -7])  # the state's position its word

    def test_blocks_of_any_size_and_any_line_ends_give_the_same_calls(self):
        # A block ends within a line, within a table, between the two bytes of a \r\n; a
        # trace whose lines end in \r\n or \r reads as one whose lines end in \n.
        for path in (NORMAL, LIMIT_AND_FAILED_READ, TWO_AXES, MOVE_AXIS_LIMIT):
            expected = read_trace(path)
            with open(path, "rb") as file:
                text = file.read()
            for line_end, block_bytes in ((b"\n", 1), (b"\n", 7), (b"\r\n", 1), (b"\r\n", 64),
                                          (b"\r", 5)):
                with self.subTest(os.path.basename(path), line_end=line_end,
                                  block_bytes=block_bytes), tempfile.TemporaryDirectory() as folder:
                    copy = os.path.join(folder, "run.trace")
                    with open(copy, "wb") as file:
                        file.write(text.replace(b"\n", line_end))
                    trace = read_trace(copy, block_bytes)
                    self.assertEqual([call_of(trace, row) for row in range(len(trace))],
                                     [call_of(expected, row) for row in range(len(expected))])
                    self.assertEqual(trace.time_s.tolist(), expected.time_s.tolist())
                    self.assertEqual([column.tolist() for column in trace.states],
                                     [column.tolist() for column in expected.states])
                    self.assertEqual(tables_by_row(trace), tables_by_row(expected))


def trace_of(*lines):
    """The trace read from a file of `lines`."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.trace")
        with open(path, "w") as file:
            file.write("".join(line + "\n" for line in lines))
        return read_trace(path)


def texts_of(axes):
    return [text.get_text() for text in axes.texts]


def marks_drawn(drawn, element_id):
    """The times of the vertical lines of the figure's element `element_id`."""
    (lines,) = drawn.findobj(lambda artist: artist.get_gid() == element_id)
    return [segment[0][0] for segment in lines.get_segments()]


def mark_lines(drawn, element_id):
    (lines,) = drawn.findobj(lambda artist: artist.get_gid() == element_id)
    return lines


def colour_of(lines):
    """The one colour a figure's element of marks is drawn in."""
    (colour,) = {to_hex(colour) for colour in lines.get_colors()}
    return colour


figure = None  # trace_plot.figure, once FigureTest has loaded it


class FigureTest(unittest.TestCase):
    """What the drawn figure holds, read from its elements rather than its pixels."""

    def assert_legend_entries_look_apart(self, drawn):
        """That each entry of the legend of `drawn` looks like no other."""
        (legend,) = drawn.findobj(lambda artist: artist.__class__.__name__ == "Legend")
        looks = [(to_hex(line.get_color()), line.get_linestyle(), line.get_marker(),
                  line.get_fillstyle()) for line in legend.get_lines()]
        self.assertEqual(len(set(looks)), len(looks), looks)

    def assert_white_ground(self, text):
        """That `text` stands on a white ground that mostly hides what lies under it."""
        colour = text.get_bbox_patch().get_facecolor()
        self.assertEqual(to_hex(colour), "#ffffff")
        self.assertGreaterEqual(colour[3], 0.5)

    @classmethod
    def setUpClass(cls):
        # Loaded only here: matplotlib takes a second to load, which the other classes spare (the
        # command loads it when it draws).
        global figure
        from trace_plot import figure
        global FigureCanvasAgg, to_hex
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.colors import to_hex

    def test_marks_stand_where_the_trace_shows_them(self):
        drawn = figure.draw(run_of(LIMIT_AND_FAILED_READ), "title")
        (stop,) = drawn.findobj(lambda artist: artist.get_gid() == figure.LIMIT_POINTS_ID)
        self.assertIs(stop.axes, drawn.axes[0])
        # Where the axis stood: the first read at 30000, not the move's target or the last read.
        self.assertEqual(stop.get_xydata().tolist(), [[3.800165, 30000]])
        # A cross, larger than the position's dots and the compare value's of its colour, joined
        # to no other.
        position = drawn.axes[0].get_lines()[0]
        (reads,) = drawn.axes[0].findobj(lambda artist: artist.get_gid() == figure.COMPARE_READS_ID)
        self.assertEqual((stop.get_marker(), stop.get_linestyle()), ("X", "None"))
        self.assertGreater(stop.get_markersize(), position.get_markersize())
        self.assertGreater(stop.get_markersize(), reads.get_markersize())
        self.assertEqual(to_hex(stop.get_color()),
                         colour_of(mark_lines(drawn, "limit-stops-position")))
        for panel in ("position", "speed"):
            self.assertEqual(marks_drawn(drawn, f"limit-stops-{panel}"), [3.800165])
            self.assertEqual(marks_drawn(drawn, f"failed-calls-{panel}"), [0.900049])
            self.assertEqual(marks_drawn(drawn, f"move-starts-{panel}"), [0.000012])

    def test_each_kind_of_mark_spans_both_panels_in_a_colour_and_style_of_its_own(self):
        drawn = figure.draw(run_of(LIMIT_AND_FAILED_READ), "title")
        (legend,) = drawn.findobj(lambda artist: artist.__class__.__name__ == "Legend")
        legend_colours = {text.get_text(): to_hex(line.get_color())
                          for text, line in zip(legend.get_texts(), legend.get_lines())}
        self.assertNotEqual(legend_colours["compare value read"],
                            legend_colours["logical position"])
        colours, styles = set(), set()
        for kind, element_id in figure.MARK_IDS.items():
            for axes, panel in zip(drawn.axes, ("position", "speed")):
                lines = mark_lines(drawn, f"{element_id}-{panel}")
                # From the panel's foot to its top, whatever its data.
                ends = lines.get_transform().transform(np.concatenate(lines.get_segments()))
                self.assertEqual(ends[:, 1].tolist(), [axes.bbox.y0, axes.bbox.y1], kind)
                self.assertEqual(colour_of(lines), legend_colours[kind], kind)
                colours.add(colour_of(lines))
                styles.add(repr(lines.get_linestyle()))
        self.assertEqual((len(colours), len(styles)), (3, 3))

    def test_every_move_and_every_stop_is_marked(self):
        # Two moves, each stopped short: at 500 (target 100000), then at 0 (target -500).
        drawn = figure.draw(axis_run(trace_of(
            "0.100000 QZT6150MotPtp(0, 1, 0, 100000, 0, 0, 0) = 0x0000", read_257(1.0, 500),
            read_257(2.0, 500), "3.000000 QZT6150MotPtp(0, 1, 0, -1000, 0, 0, 0) = 0x0000",
            read_257(4.0, 0), read_257(5.0, 0)), 0, "X"), "title")
        self.assertEqual(marks_drawn(drawn, "move-starts-position"), [0.1, 3.0])
        self.assertEqual(marks_drawn(drawn, "limit-stops-position"), [1.0, 4.0])
        (stops,) = drawn.findobj(lambda artist: artist.get_gid() == figure.LIMIT_POINTS_ID)
        self.assertEqual(stops.get_xydata().tolist(), [[1.0, 500], [4.0, 0]])
        self.assertEqual(texts_of(drawn.axes[0]),
                         ["move +100000", "limit stop at 500 (target 100000)", "move -1000",
                          "limit stop at 0 (target -500)"])

    def test_speeds_are_steps_from_standing_parted_where_the_position_was_set(self):
        drawn = figure.draw(axis_run(trace_of(
            read_257(1.0, 0), read_257(2.0, 100), "2.500000 QZT6150MotWrReg(0, 1, 257, 0) = 0x0000",
            read_257(3.0, 0), read_257(4.0, 100), read_257(5.0, 300)), 0, "X"), "title")
        bottom = drawn.axes[1]
        (speeds,) = bottom.get_lines()
        self.assertEqual(speeds.get_drawstyle(), "steps-post")
        self.assertGreater(speeds.get_linewidth(), 0)
        self.assertEqual(speeds.get_xdata().tolist(), [1.0, 2.0, 3.0, 4.0, 5.0])
        self.assertEqual(np.nan_to_num(speeds.get_ydata(), nan=-1).tolist(),
                         [100, -1, 100, 200, -1])
        self.assertLessEqual(bottom.get_ylim()[0], 0)

    def test_panels_span_every_mark(self):
        drawn = figure.draw(axis_run(trace_of(
            "0.500000 QZT6150MotPtp(0, 1, 0, 100, 0, 0, 0) = 0x0000",
            "0.800000 QZT6150MotRdReg(0, 1, 259) = 0x0301", read_257(1.0, 50),
            read_257(2.0, 100), "3.000000 QZT6150MotRdReg(0, 1, 259) = 0x0301"), 0, "X"), "title")
        for axes in drawn.axes[:2]:
            start_s, end_s = axes.get_xlim()
            self.assertLess(start_s, 0.5)
            self.assertGreater(end_s, 3.0)
        self.assertEqual(drawn.axes[0].get_xlim(), drawn.axes[1].get_xlim())
        # The marks widen the time range only: the positions, 50 and 100, fill their panel.
        self.assertGreater(drawn.axes[0].get_ylim()[0], 0)
        # Positions and speeds in whole numbers, with no offset taken off them.
        for axes in drawn.axes[:2]:
            self.assertFalse(axes.yaxis.get_major_formatter().get_useOffset())

    def test_panels_name_what_they_show_in_its_units(self):
        drawn = figure.draw(run_of(NORMAL), "the title")
        self.assertEqual(texts_of(drawn), ["the title"])
        self.assertEqual([(axes.get_ylabel(), axes.get_xlabel()) for axes in drawn.axes[:3]],
                         [("position (pulses)", ""), ("speed (pulses/s)", "simulated time (s)"),
                          ("", "simulated time (s)")])
        # Positions, speeds and times with their numbers.
        FigureCanvasAgg(drawn).draw()
        top, bottom = drawn.axes[:2]
        for axis in (top.yaxis, bottom.yaxis, bottom.xaxis):
            self.assertTrue([label for label in axis.get_ticklabels()
                             if label.get_visible() and label.get_text()])

    def test_panels_stand_clear_of_one_another_with_their_labels_on_the_picture(self):
        drawn = figure.draw(run_of(NORMAL), "title")
        top, bottom, zoom = drawn.axes[:3]
        (legend,) = drawn.findobj(lambda artist: artist.__class__.__name__ == "Legend")
        renderer = FigureCanvasAgg(drawn).get_renderer()
        zoom_box = zoom.get_tightbbox(renderer)  # with its title and its ticks' labels
        self.assertGreater(zoom_box.x0, top.bbox.x1)
        self.assertLess(legend.get_window_extent(renderer).y1, zoom_box.y0)
        self.assertGreater(top.bbox.y0, bottom.get_tightbbox(renderer).y1)  # position above
        # The main panels take the most of the width.
        self.assertGreater(bottom.bbox.width, 2 * zoom.bbox.width)
        # Positions of eleven characters keep the panels' labels on the picture.
        drawn = figure.draw(axis_run(trace_of(read_257(1.0, -2**31), read_257(2.0, -2**31 + 700)),
                                     0, "X"), "title")
        canvas = FigureCanvasAgg(drawn)
        canvas.draw()
        for axes in drawn.axes[:2]:
            self.assertGreaterEqual(axes.get_tightbbox(canvas.get_renderer()).x0, 0)
            # Shown whole: no offset or power of ten beside the axis.
            self.assertEqual(axes.yaxis.get_offset_text().get_text(), "")

    def test_close_up_spans_five_samples_in_the_middle_framed_on_the_position_panel(self):
        # (position samples, one a second from a time and two pulses apart from a position, the
        # first and last the close-up spans)
        for samples, start_s, start, (first, last) in ((2, 1, 0, (0, 1)), (3, 1, 0, (0, 2)),
                                                       (9, 1e6, 2**31 - 100, (2, 6))):
            with self.subTest(samples=samples):
                drawn = figure.draw(axis_run(trace_of(
                    "0.500000 QZT6150BuildCompTable(0, 1, [4 8 12 16 20], 5) = 0x0000",
                    *(read_257(start_s + i, start + 2 * i) for i in range(samples))), 0, "X"),
                    "title")
                top, zoom = drawn.axes[0], drawn.axes[2]
                self.assertEqual(zoom.get_xlim(), (start_s + first, start_s + last))
                (line,) = [line for line in zoom.get_lines()
                           if line.get_label() == "logical position"]
                self.assertLessEqual({start_s + i for i in range(first, last + 1)},
                                     set(line.get_xdata().tolist()))
                (frame,) = [patch for patch in top.patches
                            if patch.__class__.__name__ == "Rectangle"]
                (start_s, end_s), (low, high) = zoom.get_xlim(), zoom.get_ylim()
                self.assertEqual((frame.get_xy(), frame.get_width(), frame.get_height()),
                                 ((start_s, low), end_s - start_s, high - low))
                self.assertGreater(frame.get_edgecolor()[3], 0)  # drawn
                # Times and positions shown whole, on both scales: no offset or power of ten
                # beside them.
                FigureCanvasAgg(drawn).draw()
                for axis in (zoom.xaxis, zoom.yaxis):
                    self.assertEqual(axis.get_offset_text().get_text(), "")
                    self.assertTrue([label for label in axis.get_ticklabels()
                                     if label.get_visible() and label.get_text()])

    def test_legend_names_the_lines_and_the_close_up_needs_a_table(self):
        # (trace, the legend's entries, whether a compare table was loaded)
        for path, entries, table in (
                (NORMAL, ["logical position", "compare value read", "table entry held",
                          "speed between reads", "move start"], True),
                # Reads of 258 without the table: dots only.
                (LIMIT_AND_FAILED_READ, ["logical position", "compare value read",
                                         "speed between reads", "move start", "failed call",
                                         "limit-switch stop"], False),
                # The example's axis states alone, with and without a limit stop.
                (MOVE_AXIS, ["logical position", "speed between reads", "move start"], False),
                (MOVE_AXIS_LIMIT, ["logical position", "speed between reads", "move start",
                                   "limit-switch stop"], False)):
            with self.subTest(os.path.basename(path)):
                drawn = figure.draw(run_of(path), "title")
                (legend,) = drawn.findobj(lambda artist: artist.__class__.__name__ == "Legend")
                self.assertEqual([text.get_text() for text in legend.get_texts()], entries)
                self.assert_legend_entries_look_apart(drawn)
                titles = [axes.get_title() for axes in drawn.axes]
                self.assertEqual("reads in the middle, closer" in titles, table)
                self.assertFalse(drawn.axes[-1].axison)  # the legend's panel: no frame, no ticks
                # The close-up's bounds framed on the position panel.
                self.assertEqual(bool(drawn.axes[0].patches), table)
        # The entry held and a limit stop, both in the compare value's colour.
        drawn = figure.draw(axis_run(trace_of(
            "0.100000 QZT6150BuildCompTable(0, 1, [100 200], 2) = 0x0000",
            "0.200000 QZT6150MotPtp(0, 1, 0, 1000, 0, 0, 0) = 0x0000", read_257(1.0, 0),
            read_257(2.0, 150), read_257(3.0, 150)), 0, "X"), "title")
        (legend,) = drawn.findobj(lambda artist: artist.__class__.__name__ == "Legend")
        self.assertEqual([text.get_text() for text in legend.get_texts()],
                         ["logical position", "table entry held", "speed between reads",
                          "move start", "limit-switch stop"])
        self.assert_legend_entries_look_apart(drawn)

    def test_position_samples_are_dots_on_their_line_and_every_compare_read_a_dot_below_2000(self):
        # (samples, each followed by a read of 258 of one value, the position's marker, the
        # compare reads' dots drawn: every one, or those at the ends of the run of equal values)
        for samples, marker, dots in ((1999, ".", 1999), (2000, "None", 2)):
            with self.subTest(samples=samples):
                lines = []
                for i in range(samples):
                    lines += [read_257(i / 1000, i),
                              f"{i / 1000 + 1e-6:.6f} QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 7"]
                run = axis_run(trace_of(*lines), 0, "X")
                drawn = figure.draw(run, "title")
                (line,) = [line for line in drawn.axes[0].get_lines()
                           if line.get_label() == "logical position"]
                self.assertEqual((line.get_linestyle(), line.get_marker()), ("-", marker))
                self.assertGreater(line.get_markersize(), 0)
                (reads,) = drawn.axes[0].findobj(
                    lambda artist: artist.get_gid() == figure.COMPARE_READS_ID)
                self.assertEqual(len(reads.get_xdata()), dots)
                # Without its dots the line is still told from the speed's in the legend.
                self.assert_legend_entries_look_apart(drawn)

    def test_close_up_draws_the_reads_as_dots_and_the_entry_held_between_them(self):
        run = run_of(NORMAL)
        zoom = figure.draw(run, "title").axes[2]
        (reads,) = zoom.findobj(lambda artist: artist.get_gid() == figure.COMPARE_READS_ID)
        (held,) = zoom.findobj(lambda artist: artist.get_gid() == figure.HELD_ID)
        # Open dots, and a line of steps.
        self.assertEqual((reads.get_linestyle(), reads.get_marker(), reads.get_fillstyle()),
                         ("None", "o", "none"))
        self.assertGreater(reads.get_markersize(), 0)
        self.assertGreater(held.get_linewidth(), 0)
        self.assertEqual(to_hex(reads.get_color()), to_hex(held.get_color()))  # one value's
        # The close-up spans the five position reads: all compare reads but the last, after them.
        self.assertEqual(list(zip(reads.get_xdata().tolist(), reads.get_ydata().tolist())),
                         points(run.compare_values)[:-1])
        self.assertEqual(held.get_drawstyle(), "steps-post")
        drawn = {(time_s, value) for time_s, value in zip(held.get_xdata().tolist(),
                                                           held.get_ydata().tolist())
                 if not np.isnan(value)}
        self.assertLessEqual(drawn, set(zip(*(column.tolist() for column in run.compare_held))))
        self.assertGreater(len(drawn), 1000)
        # From the step held as the close-up begins.
        self.assertLessEqual(min(held.get_xdata()), zoom.get_xlim()[0])
        # With room above and below what it shows: no dot sits on its edge.
        (positions,) = [line for line in zoom.lines if line.get_label() == "logical position"]
        first_s, last_s = zoom.get_xlim()
        shown = [value for time_s, value in zip(positions.get_xdata(), positions.get_ydata())
                 if first_s <= time_s <= last_s] + reads.get_ydata().tolist()
        low, high = zoom.get_ylim()
        self.assertLess(low, min(shown))
        self.assertGreater(high, max(shown))

    def test_failures_are_drawn_together_and_named_once(self):
        # Reads at 0 and 2 s, and 999 failed reads, ten a microsecond from 0.5 s, then one at
        # 1.5 s: those within one pixel column (some 3 ms of the 2.2 s shown) share one line.
        lines = ["0.000000 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0"]
        lines += [f"{0.5 + i // 10 * 1e-6:.6f} QZT6150MotRdReg(0, 1, 259) = 0x0301"
                  for i in range(999)]
        lines += ["1.500000 QZT6150MotRdReg(0, 1, 259) = 0x0301",
                  "2.000000 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0"]
        drawn = figure.draw(axis_run(trace_of(*lines), 0, "X"), "title")
        self.assertEqual(marks_drawn(drawn, "failed-calls-position"), [0.5, 1.5])
        top, bottom = drawn.axes[:2]
        self.assertEqual(texts_of(top), ["QZT6150MotRdReg = 0x0301 \u00d71000"])
        self.assertEqual(top.texts[0].xy[0], 0.5)  # at the first of them
        # The line at 0.5 s stands for 999 calls; the one at 1.5 s for one, which has no count.
        self.assertEqual(texts_of(bottom), ["\u00d7999"])

    def test_labels_stand_at_their_marks_in_order_of_time(self):
        drawn = figure.draw(axis_run(trace_of(
            "0.100000 QZT6150MotPtp(0, 1, 0, 10, 0, 0, 0) = 0x0000",
            "1.000000 QZT6150MotRdReg(0, 1, 259) = 0x0301",
            "2.000000 QZT6150MotPtp(0, 1, 0, 10, 0, 0, 0) = 0x0000", read_257(3.0, 20)), 0, "X"),
            "title")
        labels = drawn.axes[0].texts
        self.assertEqual([text.get_text() for text in labels],
                         ["move +10", "QZT6150MotRdReg = 0x0301", "move +10"])
        # Hung from the panel's top.
        self.assertEqual([(text.xy, text.xyann[0]) for text in labels],
                         [((time_s, 1), -figure.TEXT_GAP_PT) for time_s in (0.1, 1.0, 2.0)])
        # Each beside its mark: its ground stops short of the mark's line.
        canvas = FigureCanvasAgg(drawn)
        canvas.draw()
        top = drawn.axes[0]
        for text in labels:
            ground_px = text.get_bbox_patch().get_window_extent(canvas.get_renderer()).x1
            line_px = top.transData.transform(text.xy)[0]
            self.assertTrue(line_px - 5 < ground_px < line_px)
            # Within the panel, hung from its top, on a white ground, in its mark's colour.
            extent = text.get_window_extent(canvas.get_renderer())
            self.assertTrue(top.bbox.y0 < extent.y0 < extent.y1 < top.bbox.y1)
            self.assertLess(top.bbox.y1 - extent.y1, 10)
            self.assert_white_ground(text)
        self.assertEqual([to_hex(text.get_color()) for text in labels],
                         [colour_of(mark_lines(drawn, f"{element_id}-position")) for element_id
                          in ("move-starts", "failed-calls", "move-starts")])
        # Two labels of one time stand side by side: the second shifted by one line of its type
        # and its box's padding.
        drawn = figure.draw(axis_run(trace_of(
            "1.000000 QZT6150MotPtp(0, 1, 0, 10, 0, 0, 0) = 0x0000",
            "1.000000 QZT6150MotRdReg(0, 1, 259) = 0x0301", read_257(3.0, 10)), 0, "X"),
            "title")
        labels = drawn.axes[0].texts
        from matplotlib.font_manager import FontProperties
        line_pt = FontProperties(size="x-small").get_size_in_points() * 1.2 + 2
        shifts = [text.xyann[0] + figure.TEXT_GAP_PT for text in labels]
        self.assertEqual(shifts[0], 0)
        self.assertAlmostEqual(shifts[1], line_pt, places=6)
        # So drawn: the second's ground just clear of the first's.
        canvas = FigureCanvasAgg(drawn)
        canvas.draw()
        first, second = (text.get_bbox_patch().get_window_extent(canvas.get_renderer())
                         for text in labels)
        self.assertTrue(0 <= second.x0 - first.x1 < 3)

    def test_close_up_of_fewer_than_two_samples_shows_every_compare_read(self):
        # (the times of reads of 258, the position samples among them)
        for times_s, samples in (([0.2], []), ([0.2, 0.3], []), ([0.2, 0.3], [read_257(0.25, 0)])):
            with self.subTest(reads=len(times_s), samples=len(samples)):
                reads = [f"{time_s:.6f} QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 50"
                         for time_s in times_s]
                drawn = figure.draw(axis_run(trace_of(
                    "0.100000 QZT6150BuildCompTable(0, 1, [50 100], 2) = 0x0000",
                    *sorted(samples + reads)), 0, "X"), "title")
                (reads,) = drawn.axes[2].findobj(
                    lambda artist: artist.get_gid() == figure.COMPARE_READS_ID)
                self.assertEqual(reads.get_xdata().tolist(), times_s)
                # No speed to draw: the time axis spans the reads alone.
                self.assertGreater(drawn.axes[0].get_xlim()[0], 0.1)

    def test_close_up_shows_the_steps_of_a_table_loaded_within_it(self):
        # Samples of 0 to 80 pulses, one a second from 1 s; the close-up spans 3 to 7 s, the
        # table loaded at 4.5 s, its steps from the next sample.
        lines = [read_257(1 + i, 10 * i) for i in range(9)]
        lines.insert(4, "4.500000 QZT6150BuildCompTable(0, 1, [45 55 65 75 85], 5) = 0x0000")
        zoom = figure.draw(axis_run(trace_of(*lines), 0, "X"), "title").axes[2]
        self.assertEqual(zoom.get_xlim(), (3.0, 7.0))
        (held,) = zoom.findobj(lambda artist: artist.get_gid() == figure.HELD_ID)
        self.assertEqual((held.get_xdata()[0], held.get_ydata()[0]), (5.0, 45))

    def test_close_up_keeps_what_it_shows_clear_of_its_frame(self):
        # Position samples of 0 to 16, one a second; with them, a table, the reads of 258 and a
        # value that the close-up shows.
        for case, table, read, value in (
                ("reads of a table the trace does not show whole", "[20 <1 not read>], 2", 20, 20),
                ("the entry held, no read showing it", "[20 40], 2", None, 20),
                ("values of fewer than 20 pulses apart", "[2 3], 2", None, 3)):
            lines = [f"0.500000 QZT6150BuildCompTable(0, 1, {table}) = 0x0000"]
            for i in range(5):
                lines.append(read_257(1 + i, 4 * i))
                if read is not None:
                    lines.append(f"{1.5 + i:.6f} QZT6150MotRdReg(0, 1, 258) = 0x0000 -> {read}")
            with self.subTest(case):
                zoom = figure.draw(axis_run(trace_of(*lines), 0, "X"), "title").axes[2]
                (start_s, end_s), (low, high) = zoom.get_xlim(), zoom.get_ylim()
                shown = [value for line in zoom.get_lines()
                         for time_s, value in zip(line.get_xdata(), line.get_ydata())
                         if start_s <= time_s <= end_s and not np.isnan(value)]
                self.assertIn(value, shown)
                self.assertTrue(all(low < each < high for each in shown), (low, high, shown))

    def test_marks_in_neighbouring_pixel_columns_stay_apart(self):
        def failures_drawn(*times_s):
            lines = [read_257(0.0, 0), read_257(2.0, 0)]
            lines[1:1] = [f"{time_s:.6f} QZT6150MotRdReg(0, 1, 259) = 0x0301" for time_s in times_s]
            drawn = figure.draw(axis_run(trace_of(*lines), 0, "X"), "title")
            return drawn, marks_drawn(drawn, "failed-calls-position")

        top = failures_drawn(0.5)[0].axes[0]
        start_s, end_s = top.get_xlim()
        column_s = (end_s - start_s) / top.bbox.width
        # The first a tenth into an even column, the second a tenth into the next.
        first_s = start_s + (2 * round((0.5 - start_s) / column_s / 2) + 0.1) * column_s
        times_s = [round(first_s, 6), round(first_s + column_s, 6)]
        self.assertEqual(failures_drawn(*times_s)[1], times_s)
        # Pairs across the run, each in the last tenth of a column and the first of the next: the
        # columns are the picture's pixels, as laid out.
        times_s = [round(start_s + (column + offset) * column_s, 6)
                   for column in range(100, 500, 40) for offset in (0.9, 1.1)]
        self.assertEqual(failures_drawn(*times_s)[1], times_s)

    def test_failures_of_two_calls_or_two_statuses_are_named_apart(self):
        drawn = figure.draw(axis_run(trace_of(
            "0.100000 QZT6150MotWrReg(0, 1, 259, 0) = 0x0301",
            "0.200000 QZT6150MotRdReg(0, 1, 259) = 0x0301",
            "0.250000 QZT6150MotRdReg(0, 1, 259) = 0x0301",
            "0.300000 QZT6150MotRdReg(0, 1, 259) = 0x0101",
            "0.350000 QZT6150MotRdReg(0, 1, 259) = 0xdeadbeef",
            "0.400000 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0"), 0, "X"), "title")
        # Each status as the trace and the programs write it.
        self.assertEqual(texts_of(drawn.axes[0]), ["QZT6150MotWrReg = 0x0301",
                                                   "QZT6150MotRdReg = 0x0301 \u00d72",
                                                   "QZT6150MotRdReg = 0x0101",
                                                   "QZT6150MotRdReg = 0xdeadbeef"])

    def test_every_line_of_several_marks_has_its_count(self):
        lines = [read_257(0.0, 0)]
        for i in range(15):
            lines += [f"{1 + i:.6f} QZT6150MotRdReg(0, 1, 259) = 0x0301"] * 2
        drawn = figure.draw(axis_run(trace_of(*lines, read_257(16.0, 0)), 0, "X"), "title")
        bottom = drawn.axes[1]
        self.assertEqual(texts_of(bottom), ["\u00d72"] * 15)
        # At the foot of their lines, on a white ground, in their colour.
        canvas = FigureCanvasAgg(drawn)
        canvas.draw()
        renderer = canvas.get_renderer()
        colour = colour_of(mark_lines(drawn, "failed-calls-speed"))
        for text in bottom.texts:
            extent = text.get_window_extent(renderer)
            self.assertTrue(bottom.bbox.y0 < extent.y0 < bottom.bbox.y0 + 10)
            # Beside its line, its ground short of it.
            ground_px = text.get_bbox_patch().get_window_extent(renderer).x1
            self.assertTrue(0 < bottom.transData.transform(text.xy)[0] - ground_px < 5)
            self.assertLess(extent.y1, bottom.bbox.y1)
            self.assert_white_ground(text)
            self.assertEqual(to_hex(text.get_color()), colour)

    def test_single_failure_is_named_without_a_count(self):
        drawn = figure.draw(run_of(LIMIT_AND_FAILED_READ), "title")
        self.assertEqual(texts_of(drawn.axes[0]), ["move +100000", "QZT6150MotRdReg = 0x0009",
                                                   "limit stop at 30000 (target 100000)"])
        self.assertEqual(texts_of(drawn.axes[1]), [])

    def test_labels_never_overlap(self):
        # A move, then failures of 30 kinds and a reset's, each kind first within a few
        # microseconds (one pixel column), then again across the run; a second move; and lines
        # of ten failures two pixel columns apart, whose counts crowd.
        lines = ["0.000000 QZT6150MotPtp(0, 1, 0, 1000, 0, 0, 0) = 0x0000"]
        lines += [f"0.{i + 1:06d} QZT6150MotRdReg(0, 1, {300 + i}) = 0x{0x301 + i:04x}"
                  for i in range(30)]
        lines += [f"{0.1 + i * 0.01:.6f} QZT6150MotRdReg(0, 1, 300) = 0x0301" for i in range(100)]
        lines += ["1.200000 QZT6150MotReset(0) = 0x0005",
                  "1.500000 QZT6150MotPtp(0, 1, 0, 10, 0, 0, 0) = 0x0000"]
        lines += [f"{1.6 + i // 10 * 0.006:.6f} QZT6150MotRdReg(0, 1, 301) = 0x0302"
                  for i in range(100)]
        lines += ["2.000000 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0"]
        drawn = figure.draw(axis_run(trace_of(*lines), 0, "X"), "title")
        renderer = FigureCanvasAgg(drawn).get_renderer()
        for axes in drawn.axes[:2]:
            boxes = sorted((text.get_window_extent(renderer) for text in axes.texts),
                           key=lambda box: box.x0)
            for left, right in zip(boxes, boxes[1:]):
                self.assertLessEqual(left.x1, right.x0)
        top = texts_of(drawn.axes[0])
        # The first label at its mark, then as many as fit, twelve failures at most, and the
        # second move's.
        self.assertEqual(top[:3], ["move +1000", "QZT6150MotRdReg = 0x0301 \u00d7101",
                                   "QZT6150MotRdReg = 0x0302 \u00d7101"])
        self.assertEqual((len(top), top[-1]), (1 + 12 + 1, "move +10"))
        # The first failures share a pixel column; each later one has one of its own.
        self.assertEqual(texts_of(drawn.axes[1]), ["\u00d730"] + ["\u00d710"] * 10)

    def test_labels_that_would_pass_the_panels_end_are_left_out(self):
        # Failures of six statuses at the last read: their labels stand side by side from it.
        lines = [read_257(0.0, 0), read_257(1.0, 0)]
        lines += [f"1.000000 QZT6150MotRdReg(0, 1, 259) = 0x{0x301 + i:04x}" for i in range(6)]
        drawn = figure.draw(axis_run(trace_of(*lines), 0, "X"), "title")
        top = drawn.axes[0]
        renderer = FigureCanvasAgg(drawn).get_renderer()
        self.assertTrue(0 < len(top.texts) < 6)
        for text in top.texts:
            self.assertLessEqual(text.get_window_extent(renderer).x1, top.bbox.x1)


class ModuleTraceTest(unittest.TestCase):
    """The reader against traces the built library writes: CompareDemo makes nine of the ten
    calls of QZTM6150.h, ExtModeDemo the tenth (the simulated module's own call is read in
    ExtractionTest). Run by ctest, which names the programs' folder (and the virtual
    time preload, which makes a CompareDemo run instant)."""

    def test_reader_takes_every_call_the_module_traces(self):
        programs = os.environ.get("PLOT_TRACE_TEST_PROGRAMS")
        if programs is None:
            self.skipTest("PLOT_TRACE_TEST_PROGRAMS names no folder of built programs")
        environment = dict(os.environ)
        if os.environ.get("PLOT_TRACE_TEST_PRELOAD"):
            environment["LD_PRELOAD"] = os.environ["PLOT_TRACE_TEST_PRELOAD"]
        names = set()
        # Board 0, then Enter at each of the program's waits.
        for program, keys in (("CompareDemo", "0\n\n"), ("ExtModeDemo", "0\n\n\n\n")):
            with self.subTest(program), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "run.trace")
                environment["QZTM6150_TRACE"] = path
                subprocess.run([os.path.join(programs, program)], input=keys, text=True,
                               stdout=subprocess.DEVNULL, env=environment, check=True)
                trace = read_trace(path)
                names |= {OPERATIONS[operation] for operation in trace.operation[trace.call]}
        self.assertEqual(names, set(ARGUMENT_COUNTS) - {"QZTM6150SimGetAxisState"})


# The command itself, loaded once: drawing in this process spares each case the second or so that
# starting Python and loading matplotlib take. ProcessTest starts it as a user does.
def load_command():
    loader = importlib.machinery.SourceFileLoader("plot_trace_command", TOOL)
    command = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(command)
    return command


COMMAND = load_command()


def plot(*arguments):
    """Runs the command on `arguments` in this process; returns its exit status and what it wrote
    to standard error."""
    stderr = io.StringIO()
    with contextlib.redirect_stderr(stderr):
        status = COMMAND.main(list(arguments))
    return status, stderr.getvalue()


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


class ImageTest(unittest.TestCase):
    def test_writes_the_image_its_extension_names_the_same_every_time(self):
        with tempfile.TemporaryDirectory() as folder:
            images = {}
            # Left by a run cut short.
            with open(os.path.join(folder, "again.png.partial"), "wb") as file:
                file.write(b"cut short")
            for name in ("run.png", "again.png", "run.svg", "again.svg", "upper.PNG"):
                self.assertEqual(plot(NORMAL, os.path.join(folder, name)), (0, ""), name)
                images[name] = read_bytes(os.path.join(folder, name))
            self.assertEqual(sorted(os.listdir(folder)),
                             ["again.png", "again.svg", "run.png", "run.svg", "upper.PNG"])
        self.assertEqual(images["run.png"][:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(images["run.png"][12:16], b"IHDR")
        self.assertEqual(images["run.png"][-12:], b"\0\0\0\0IEND\xaeB`\x82")  # whole
        # 10 by 6 inches at 100 dots an inch.
        self.assertEqual((int.from_bytes(images["run.png"][16:20], "big"),
                          int.from_bytes(images["run.png"][20:24], "big")), (1000, 600))
        self.assertEqual(images["run.png"], images["again.png"])
        self.assertEqual(images["run.png"], images["upper.PNG"])
        self.assertEqual(images["run.svg"], images["again.svg"])
        # Nothing that changes with the software that wrote it.
        self.assertNotIn(b"Software", images["run.png"])
        self.assertNotIn(b"Matplotlib v", images["run.svg"])
        self.assertEqual(ElementTree.fromstring(images["run.svg"]).tag,
                         "{http://www.w3.org/2000/svg}svg")



class CommandTest(unittest.TestCase):
    def test_axis_option_chooses_among_several(self):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "y.png")
            from trace_plot import figure
            with unittest.mock.patch.object(figure, "draw", wraps=figure.draw) as draw:
                self.assertEqual(plot("--board", "0", "--axis", "y", TWO_AXES, output), (0, ""))
            self.assertTrue(os.path.isfile(output))
            self.assertEqual((draw.call_args.args[0].board, draw.call_args.args[0].axis), (0, "Y"))
            path = os.path.join(folder, "u.trace")
            with open(path, "w") as file:
                file.write("0.000001 QZT6150MotRdReg(0, 8, 257) = 0x0000 -> 0\n")
            self.assertEqual(plot("--axis", "u", path, output), (0, ""))
            # X read on two boards: --board chooses.
            with open(path, "w") as file:
                file.write("0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n"
                           "0.000002 QZT6150MotRdReg(1, 1, 257) = 0x0000 -> 0\n")
            with unittest.mock.patch.object(figure, "draw", wraps=figure.draw) as draw:
                self.assertEqual(plot("--board", "1", path, output), (0, ""))
            self.assertEqual((draw.call_args.args[0].board, draw.call_args.args[0].axis), (1, "X"))
            # An axis the module does not have is refused as the command's usage.
            with self.assertRaises(SystemExit) as refused:
                plot("--axis", "w", path, output)
            self.assertEqual(refused.exception.code, 2)

    def test_title_names_the_trace_file_its_calls_and_the_axis(self):
        from trace_plot import figure
        with tempfile.TemporaryDirectory() as folder, unittest.mock.patch.object(
                figure, "draw", wraps=figure.draw) as draw:
            self.assertEqual(plot(NORMAL, os.path.join(folder, "run.png")), (0, ""))
        self.assertEqual(draw.call_args.args[1],
                         "compare_demo_normal.trace: 23 calls, board 0 axis X")

    def test_close_up_on_reads_of_one_microsecond_is_drawn_without_a_word(self):
        # matplotlib warns as it widens the close-up's time range of no width, and draws on.
        lines = ["0.000001 QZT6150BuildCompTable(0, 1, [50 100], 2) = 0x0000",
                 *[f"0.000002 QZT6150MotRdReg(0, 1, {register}) = 0x0000 -> 0"
                   for register in (257, 258, 257, 258)]]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "run.trace")
            with open(path, "w") as file:
                file.write("".join(line + "\n" for line in lines))
            self.assertEqual(plot(path, os.path.join(folder, "run.png")), (0, ""))


def write_text(path, text):
    """Writes `text`, a string (in UTF-8) or bytes, to the file at `path` as it stands."""
    with open(path, "wb") as file:
        file.write(text.encode() if isinstance(text, str) else text)


class BadInputTest(unittest.TestCase):
    # (case, trace text or None for no file, output name, the one line expected after the name)
    BAD_INPUT = [
        ("line that is not a trace line",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\nLogical Position = 0 \n", "run.png",
         "{trace}:2: not a trace line: 'Logical Position = 0 '"),
        ("line of sixty characters, quoted whole",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\n" + "x" * 60 + "\n", "run.png",
         "{trace}:2: not a trace line: '" + "x" * 60 + "'"),
        ("two lines that are not trace lines: the first named",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\nfirst\nsecond\n", "run.png",
         "{trace}:2: not a trace line: 'first'"),
        ("line of bytes that are no UTF-8",
         b"0.000001 QZT6150MotDevOpen(0) = 0x0000\n\xff\xfe\n", "run.png",
         "{trace}:2: not a trace line: '\ufffd\ufffd'"),
        ("operation the module does not have",
         "0.000001 QZT6150MotHome(0) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150MotHome(0) = 0x0000'"),
        ("operation the module does not have, of as many arguments as the most",
         "0.000001 QZT6150MotHome(0, 1, 2, 3, 4, 5, 6, 7) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150MotHome(0, 1, 2, 3, 4, 5, 6, 7) = 0x0000'"),
        ("last line of spaces without a line end",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\n  ", "run.png",
         "{trace}:2: not a trace line: '  '"),
        ("successful axis state without the state read",
         "0.000001 QZTM6150SimGetAxisState(0, 1) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZTM6150SimGetAxisState(0, 1) = 0x0000'"),
        ("failed read showing a word",
         "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0009 -> 5\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0009 -> 5'"),
        ("failed axis state showing a state",
         axis_state(0.000001, 0, 0, 0).replace("0x0000", "0x0202") + "\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZTM6150SimGetAxisState(0, 1) = 0x0202 -> "
         "position ...'"),
        ("second run appended to the first",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\n0.000002 QZT6150MotDevClose(0) = 0x0000\n"
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\n", "run.png",
         "{trace}:3: time 0.000001 s is before the line above (0.000002 s): "
         "several runs traced into one file?"),
        ("empty trace", "", "run.png", "{trace}: empty trace"),
        ("trace with no register reads",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\n0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0009\n",
         "run.png", "{trace}: no successful read of register 257 or 258 or of an axis state"),
        ("missing trace file", None, "run.png", "{trace}: cannot read: No such file or directory"),
        ("output extension it cannot write",
         "0.000013 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n", "run.pdf",
         "{output}: cannot write '.pdf' files (use .png or .svg)"),
        ("output without an extension",
         "0.000013 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n", "run",
         "{output}: no extension to name the format (use .png or .svg)"),
        ("output folder that does not exist",
         "0.000013 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n", "missing/run.png",
         "{output}: cannot write: No such file or directory"),
        # Every number is a 32-bit value, shown signed; Python's int() alone takes any size
        # up to 4300 digits, and raises an error of its own past that.
        ("number of 5000 digits", f"0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> {'7' * 5000}\n",
         "run.png", "{trace}:1: not a trace line: "
         "'0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 777777777777...'"),
        ("read word of 2^64 after one in range",
         "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 1\n"
         "0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 18446744073709551616\n", "run.png",
         "{trace}:2: not a trace line: "
         "'0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 184467440737...'"),
        ("read word one past the largest signed 32-bit value",
         "0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 2147483648\n", "run.png",
         "{trace}:1: not a trace line: '0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 2147483648'"),
        ("argument one below the smallest signed 32-bit value",
         "0.000002 QZT6150MotWrReg(0, 1, 532, -2147483649) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000002 QZT6150MotWrReg(0, 1, 532, -2147483649) = 0x0000'"),
        ("time past what a double holds", f"{'9' * 400}.000000 QZT6150MotDevOpen(0) = 0x0000\n",
         "run.png", "{trace}:1: not a trace line: '" + "9" * 60 + "...'"),
        # matplotlib's time axis overflows on a lone time near the largest double.
        ("time near the largest double", f"{'9' * 308}.000000 QZT6150MotRdReg(0, 1, 258) = "
         "0x0000 -> 451\n", "run.png", "{trace}:1: not a trace line: '" + "9" * 60 + "...'"),
        ("time of 9e307, where matplotlib's ticks fail",
         f"9{'0' * 307}.000000 QZT6150MotRdReg(0, 1, 258) = 0x0000 -> 451\n", "run.png",
         "{trace}:1: not a trace line: '9" + "0" * 59 + "...'"),
        ("successful speed parameters with SV 0, then a standing move",
         para_set(0.000001, 1, 0) + "\n0.000002 QZT6150MotPtp(0, 1, 0, 100, 0, 0, 0) = 0x0000\n"
         "0.000003 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n"
         "0.000004 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n", "run.png",
         "{trace}:1: QZT6150MotAxisParaSet with SV 0 succeeded, where the module takes only "
         "speeds above 0"),
        ("successful speed parameters of every axis with SV -1",
         para_set(0.000001, 15, -1) + "\n0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n",
         "run.png", "{trace}:1: QZT6150MotAxisParaSet with SV -1 succeeded, where the module takes "
         "only speeds above 0"),
        ("successful read that selects several axes",
         "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n"
         "0.000002 QZT6150MotRdReg(0, 3, 257) = 0x0000 -> 0\n", "run.png",
         "{trace}:2: QZT6150MotRdReg of axis selection 3 succeeded, where the module reads one "
         "axis"),
        ("successful read that selects all four axes",
         "0.000002 QZT6150MotRdReg(0, 15, 257) = 0x0000 -> 0\n", "run.png",
         "{trace}:1: QZT6150MotRdReg of axis selection 15 succeeded, where the module reads one "
         "axis"),
        ("successful read that selects no axis",
         "0.000002 QZT6150MotRdReg(0, 0, 257) = 0x0000 -> 0\n", "run.png",
         "{trace}:1: QZT6150MotRdReg of axis selection 0 succeeded, where the module reads one "
         "axis"),
        ("successful read of several axes without its word",
         "0.000001 QZT6150MotRdReg(0, 3, 257) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150MotRdReg(0, 3, 257) = 0x0000'"),
        ("successful axis state of several axes",
         axis_state(0.000001, 0, 0, 0).replace("(0, 1)", "(0, 5)") + "\n", "run.png",
         "{trace}:1: QZTM6150SimGetAxisState of axis selection 5 succeeded, where the module "
         "reads one axis"),
        ("axis state whose target is past 32 bits",
         axis_state(0.000001, 0, 0, 0, target=2**31) + "\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> "
         "position ...'"),
        ("axis state whose position is past 32 bits",
         axis_state(0.000001, -2**31 - 1, 0, 0) + "\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> "
         "position ...'"),
        ("time of seven decimals", "0.0000011 QZT6150MotDevOpen(0) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.0000011 QZT6150MotDevOpen(0) = 0x0000'"),
        ("time of five decimals", "0.00001 QZT6150MotDevOpen(0) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.00001 QZT6150MotDevOpen(0) = 0x0000'"),
        ("arguments not parted by commas", "0.000001 QZT6150MotRdReg(0, 1 257) = 0x0009\n",
         "run.png", "{trace}:1: not a trace line: '0.000001 QZT6150MotRdReg(0, 1 257) = 0x0009'"),
        ("too few arguments", "0.000001 QZT6150MotRdReg(0, 1) = 0x0009\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150MotRdReg(0, 1) = 0x0009'"),
        ("too many arguments", "0.000001 QZT6150MotAxisParaSet(0,1,0,1,2,3,4,5,6) = 0x0009\n",
         "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150MotAxisParaSet(0,1,0,1,2,3,4,5,6) = 0x0009'"),
        ("table that is neither entries nor NULL",
         "0.000001 QZT6150BuildCompTable(0, 1, None, 2) = 0x0401\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150BuildCompTable(0, 1, None, 2) = 0x0401'"),
        ("table whose count is past 32 bits",
         "0.000001 QZT6150BuildCompTable(0, 1, [50], 4294967297) = 0x0401\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150BuildCompTable(0, 1, [50], 4294967297) = "
         "0x0...'"),
        ("table call with an argument that is no number",
         "0.000001 QZT6150BuildCompTable(0, 1x, [50], 1) = 0x0401\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150BuildCompTable(0, 1x, [50], 1) = 0x0401'"),
        ("table whose brackets do not pair",
         "0.000001 QZT6150BuildCompTable(0, 1, [50 100, 2) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150BuildCompTable(0, 1, [50 100, 2) = "
         "0x0000'"),
        ("table with a bracket closed before one opens",
         "0.000001 QZT6150BuildCompTable(0, 1, [50]][, 1) = 0x0000\n", "run.png",
         "{trace}:1: not a trace line: '0.000001 QZT6150BuildCompTable(0, 1, [50]][, 1) = "
         "0x0000'"),
        ("lines ended by \\r\\n and \\r as by \\n",
         "0.000001 QZT6150MotDevOpen(0) = 0x0000\r\n0.000002 QZT6150MotDevClose(0) = 0x0000\r"
         "Logical Position = 0 \r\n", "run.png",
         "{trace}:3: not a trace line: 'Logical Position = 0 '"),
        # The trace is read in blocks of a megabyte: the second starts near line 20560.
        ("time running backwards after the first block",
         "0.000002 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n" * 25000
         + "0.000001 QZT6150MotDevClose(0) = 0x0000\n", "run.png",
         "{trace}:25001: time 0.000001 s is before the line above (0.000002 s): "
         "several runs traced into one file?"),
    ]
    # Lines that differ from the form the module writes in one place: each is refused, quoted whole.
    MALFORMED_LINES = [
        ("time without whole digits", ".000001 QZT6150MotDevOpen(0) = 0x0000"),
        ("time with a comma for its point", "0,000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 5"),
        ("two spaces after the time", "0.000001  QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 5"),
        ("no space before the equals sign", "0.000001 QZT6150MotRdReg(0, 1, 257)= 0x0000 -> 5"),
        ("status of three digits", "0.000001 QZT6150MotDevOpen(0) = 0x001"),
        ("two spaces after the equals sign",
         "0.000001 QZT6150MotRdReg(0, 1, 257) =  0x0000 -> 5"),
        ("status of nine digits", "0.000001 QZT6150MotDevOpen(0) = 0x123456789"),
        ("read word of eleven digits", "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 12147483647"),
        ("read word with a plus sign", "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> +5"),
        ("two spaces before the arrow", "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000  -> 5"),
        ("two spaces after the arrow", "0.000001 QZT6150MotRdReg(0, 1, 257) = 0x0000 ->  5"),
        ("first argument with a plus sign", "0.000001 QZT6150MotRdReg(+0, 1, 257) = 0x0009"),
        ("later argument with a plus sign", "0.000001 QZT6150MotRdReg(0, +1, 257) = 0x0009"),
        ("first argument after a tab", "0.000001 QZT6150MotRdReg(\t0, 1, 257) = 0x0009"),
        ("later argument after a tab", "0.000001 QZT6150MotRdReg(0,\t1, 257) = 0x0009"),
        ("arguments parted by a semicolon", "0.000001 QZT6150MotRdReg(0; 1, 257) = 0x0009"),
    ]
    BAD_INPUT += [(case, line + "\n", "run.png", f"{{trace}}:1: not a trace line: {line!r}")
                  for case, line in MALFORMED_LINES]
    # Axis states so: each quoted as far as its position.
    MALFORMED_STATES = [
        ("moving neither 0 nor 1", axis_state(0.000001, 0, 2, 0)),
        ("at_limit neither 0 nor 1", axis_state(0.000001, 0, 0, 2)),
        ("position of eleven digits", axis_state(0.000001, 12147483647, 0, 0)),
        ("target of eleven digits", axis_state(0.000001, 0, 0, 0, target=12147483647)),
        ("position with a plus sign", axis_state(0.000001, "+0", 0, 0)),
        ("two spaces before the position", axis_state(0.000001, " 0", 0, 0)),
        ("two spaces before the word target",
         axis_state(0.000001, 0, 0, 0).replace(", target", ",  target")),
        ("two spaces before the target", axis_state(0.000001, 0, 0, 0, target=" 7")),
    ]
    BAD_INPUT += [(f"axis state {case}", line + "\n", "run.png",
                   "{trace}:1: not a trace line: '0.000001 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> "
                   "position ...'") for case, line in MALFORMED_STATES]

    def test_bad_input_gets_one_line_and_leaves_no_file(self):
        for case, text, output_name, message in self.BAD_INPUT:
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "run.trace")
                if text is not None:
                    write_text(path, text)
                output = os.path.join(folder, output_name)
                self.assertEqual(plot(path, output),
                                 (1, f"plot-trace: {message.format(trace=path, output=output)}\n"))
                self.assertEqual(os.listdir(folder), [] if text is None else ["run.trace"])

    def test_reader_refuses_the_same_in_blocks_of_any_size(self):
        for case, text, _, _ in self.BAD_INPUT:
            if text is None:
                continue
            with self.subTest(case), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "run.trace")
                write_text(path, text)
                refusals = set()
                # Blocks of a few lines, and of less than one.
                for block_bytes in (BLOCK_BYTES, 80, 3):
                    try:
                        read_trace(path, block_bytes)
                        refusals.add(None)
                    except TraceError as error:
                        refusals.add(str(error))
                self.assertEqual(len(refusals), 1, refusals)

    def test_trace_whose_read_fails_is_refused(self):
        # Opened, then failing at its first read: the process's own memory, read from address 0.
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "run.png")
            self.assertEqual(plot("/proc/self/mem", output),
                             (1, "plot-trace: /proc/self/mem: cannot read: Input/output error\n"))
            self.assertEqual(os.listdir(folder), [])

    def test_output_that_cannot_be_made_is_refused_with_its_reason(self):
        # A folder that refuses new files, as one of another user's does.
        from trace_plot import image_file
        refusal = PermissionError(13, "Permission denied")
        with tempfile.TemporaryDirectory() as folder, unittest.mock.patch.object(
                image_file, "open", create=True, side_effect=refusal):
            output = os.path.join(folder, "run.png")
            self.assertEqual(plot(NORMAL, output),
                             (1, f"plot-trace: {output}: cannot write: Permission denied\n"))
            self.assertEqual(os.listdir(folder), [])

    def test_output_that_is_a_folder_is_refused_and_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "out.png")
            os.mkdir(output)
            self.assertEqual(plot(NORMAL, output),
                             (1, f"plot-trace: {output}: cannot write: Is a directory\n"))
            self.assertEqual(os.listdir(folder), ["out.png"])
            self.assertEqual(os.listdir(output), [])


class ProcessTest(unittest.TestCase):
    def test_command_started_as_a_user_starts_it(self):
        with tempfile.TemporaryDirectory() as folder:
            started, drawn = os.path.join(folder, "started.png"), os.path.join(folder, "drawn.png")
            # The same picture drawn here while the command draws it.
            with subprocess.Popen([TOOL, NORMAL, started], stderr=subprocess.PIPE,
                                  text=True) as command:
                self.assertEqual(plot(NORMAL, drawn), (0, ""))
                self.assertEqual((command.communicate()[1], command.returncode), ("", 0))
            self.assertEqual(read_bytes(started), read_bytes(drawn))
            result = subprocess.run([TOOL, NORMAL, os.path.join(folder, "run.pdf")],
                                    capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stdout, result.stderr[:11]),
                             (1, "", "plot-trace:"))
            # Installed, its package in share/qztm6150, and started through a link to it from a
            # folder of the user's own.
            installed = os.path.join(folder, "usr")
            os.makedirs(os.path.join(installed, "bin"))
            shutil.copy(TOOL, os.path.join(installed, "bin", "qztm6150-plot-trace"))
            shutil.copytree(os.path.join(TOOLS, "trace_plot"),
                            os.path.join(installed, "share", "qztm6150", "trace_plot"))
            link = os.path.join(folder, "own", "plot-trace")
            os.mkdir(os.path.dirname(link))
            os.symlink(os.path.join(installed, "bin", "qztm6150-plot-trace"), link)
            result = subprocess.run([link, NORMAL, started], capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            # A picture that cannot be written whole leaves nothing: here files of at most 4 kB.
            def small_files():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

            whole = os.path.join(folder, "whole.png")
            result = subprocess.run([TOOL, NORMAL, whole], capture_output=True, text=True,
                                    preexec_fn=small_files)
            self.assertEqual((result.returncode, result.stderr),
                             (1, f"plot-trace: {whole}: cannot write: File too large\n"))
            self.assertFalse(os.path.exists(whole))
            self.assertFalse(os.path.exists(whole + ".partial"))
            # A matplotlib that cannot be loaded, once the trace has been read.
            fake = os.path.join(folder, "fake", "matplotlib")
            os.makedirs(fake)
            with open(os.path.join(fake, "__init__.py"), "w") as file:
                file.write("raise ImportError('no matplotlib here', name='matplotlib')\n")
            result = subprocess.run([TOOL, NORMAL, started], capture_output=True, text=True,
                                    env=dict(os.environ, PYTHONPATH=os.path.dirname(fake)))
            self.assertEqual((result.returncode, result.stderr),
                             (1, "plot-trace: matplotlib is missing for /usr/bin/python3 "
                                 "(scripts/setup installs it for /usr/bin/python3, which "
                                 "tools/plot-trace starts)\n"))
            # Without its site packages the interpreter has no NumPy.
            result = subprocess.run(["/usr/bin/python3", "-S", TOOL, NORMAL, started],
                                    capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stderr),
                             (1, "plot-trace: numpy is missing for /usr/bin/python3 (scripts/setup "
                                 "installs it for /usr/bin/python3, which tools/plot-trace "
                                 "starts)\n"))


if __name__ == "__main__":
    unittest.main()
