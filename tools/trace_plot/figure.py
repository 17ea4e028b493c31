"""Drawing of an axis's run: position and compare value above its speed, with its marks."""
from typing import List, NamedTuple

import matplotlib
import numpy as np
from matplotlib.collections import LineCollection
from matplotlib.font_manager import FontProperties
# A Figure of its own, not pyplot's: no display, no figures kept open from one drawing to the next.
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from .axis_run import AxisRun, Series
from .image_file import DPI
from .repeats import inner_repeats
from .trace_file import OPERATIONS

matplotlib.rcParams["svg.hashsalt"] = "plot-trace"  # SVG element ids the same on every run

SIZE_IN = (10, 6)
COMPARE_COLOR = "tab:orange"
MOVE_STYLE = {"color": "tab:green", "linestyle": ":"}
FAILURE_STYLE = {"color": "tab:red", "linestyle": "--"}
LIMIT_STYLE = {"color": "tab:orange", "linestyle": "-."}
MARK_LINE_WIDTH = 0.8
ZOOM_READS = 5  # position reads the zoom spans
# Labels at the top of the panel, per kind of mark. Every mark is drawn; those past the labelled
# ones have their line only.
MARK_LABELS_MAX = 12
LABEL_SIZE = "x-small"
COUNT_SIZE = "xx-small"
# Texts stand upright, so a text takes its line's height across the panel: 1.2 times its size,
# and its box's padding (in points) on each side. The box keeps it legible over marks of its colour.
LINE_HEIGHT = 1.2
TEXT_BOX = {"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": 1}
TEXT_GAP_PT = 2  # between a text and its mark
# This number of reads or more is drawn as a line without its dots, which would only merge into a
# thicker line.
DOTTED_READS_MAX = 2000
# The figure's elements that the marks are drawn as, by the ids they carry (in an SVG too).
MARK_IDS = {"move start": "move-starts", "failed call": "failed-calls",
            "limit-switch stop": "limit-stops"}
LIMIT_POINTS_ID = "limit-stop-positions"
HELD_ID = "compare-held"
COMPARE_READS_ID = "compare-reads"
COUNTS_ID = "mark-counts"


class _Marks(NamedTuple):
    """One kind of mark: the times of its marks in order, and its labels as (time, text) pairs."""
    kind: str
    times_s: np.ndarray
    labels: list
    style: dict


def draw(run: AxisRun, title: str) -> Figure:
    """Returns the figure of `run`: position and compare value over speed, with the marks, and the
    legend beside them; where a compare table was loaded, a close-up on a few reads beside the
    position, which shows the compare value's lead over it."""
    figure = Figure(figsize=SIZE_IN, dpi=DPI)
    grid = figure.add_gridspec(2, 2, width_ratios=[3, 1], height_ratios=[2, 1])
    top = figure.add_subplot(grid[0, 0])
    bottom = figure.add_subplot(grid[1, 0], sharex=top)
    zoom = figure.add_subplot(grid[0, 1]) if run.compare_table else None
    legend = figure.add_subplot(grid[1, 1] if zoom else grid[:, 1])
    figure.suptitle(title)

    _draw_positions(top, run.positions, run.compare_values, run.compare_held)
    top.set_ylabel("position (pulses)")
    top.tick_params(labelbottom=False)
    edges, speeds = _without_inner_repeats(*_speed_steps(run))
    bottom.plot(edges, speeds, drawstyle="steps-post", color="tab:purple", linewidth=1,
                label="speed between reads")
    bottom.update_datalim([(edges[0], 0)], updatex=False)  # speeds shown from standing
    bottom.set_ylabel("speed (pulses/s)")
    bottom.set_xlabel("simulated time (s)")

    stops = run.limit_stops
    marks = [
        _Marks("move start", np.array([move.time_s for move in run.move_starts]),
               [(move.time_s, f"move {move.distance:+d}") for move in run.move_starts],
               MOVE_STYLE),
        _Marks("failed call", run.failed_calls.time_s, _failure_labels(run), FAILURE_STYLE),
        _Marks("limit-switch stop", np.array([stop.time_s for stop in stops]),
               [(stop.time_s, f"limit stop at {stop.position} (target {stop.target})")
                for stop in stops], LIMIT_STYLE)]
    marks = [kind for kind in marks if len(kind.times_s)]
    for kind in marks:
        for axes in (top, bottom):
            axes.update_datalim([(kind.times_s[0], 0), (kind.times_s[-1], 0)], updatey=False)
    if stops:
        top.plot([stop.time_s for stop in stops], [stop.position for stop in stops], "X",
                 color=LIMIT_STYLE["color"], markersize=9, gid=LIMIT_POINTS_ID)

    if zoom:
        _draw_zoom(top, zoom, run)
    handles = top.get_legend_handles_labels()[0] + bottom.get_legend_handles_labels()[0]
    handles += [Line2D([], [], label=kind.kind, linewidth=MARK_LINE_WIDTH, **kind.style)
                for kind in marks]
    legend.axis("off")
    legend.legend(handles=handles, loc="center", fontsize="small", frameon=False)
    for axes in (top, bottom, zoom):
        if axes:
            axes.grid(True, alpha=0.3)
            axes.ticklabel_format(axis="y", style="plain", useOffset=False)
    figure.tight_layout()
    # Drawn once the panels have their place and time range, which give the pixel columns.
    _draw_marks(top, bottom, marks)
    return figure


def _draw_positions(axes, positions: Series, compare_values: Series, compare_held: Series) -> None:
    """Draws the position samples as a line, the compare value's reads as dots and, where the
    trace holds the table, the entry the module held between them as steps: between two reads the
    value is known only from the table, so without it no line joins them."""
    if len(positions.time_s) < DOTTED_READS_MAX:
        axes.plot(*positions, ".-", markersize=3, label="logical position")
    else:
        axes.plot(*_without_inner_repeats(*positions), "-", label="logical position")
    if len(compare_values.time_s):
        reads = (compare_values if len(compare_values.time_s) < DOTTED_READS_MAX
                 else _without_inner_repeats(*compare_values))
        axes.plot(*reads, "o", color=COMPARE_COLOR, markersize=4, fillstyle="none", zorder=3,
                  label="compare value read", gid=COMPARE_READS_ID)
    if len(compare_held.time_s):
        axes.plot(*_without_inner_repeats(*compare_held), drawstyle="steps-post",
                  color=COMPARE_COLOR, linewidth=1, label="table entry held", gid=HELD_ID)


def _without_inner_repeats(times, values):
    """Returns the points of a line or steps through `values` at `times` without those whose
    value both neighbours share: the same line."""
    kept = ~inner_repeats(values)
    return times[kept], values[kept]


def _draw_zoom(top, zoom, run: AxisRun) -> None:
    """Draws the close-up on ZOOM_READS position samples in the middle of the run with the compare
    value over them, and marks its bounds on `top`: over a whole move the compare value's lead of
    a few pulses is too small to see."""
    zoom.set_title("reads in the middle, closer", fontsize="small")
    zoom.set_xlabel("simulated time (s)", fontsize="small")
    zoom.tick_params(labelsize="x-small")
    zoom.ticklabel_format(axis="x", style="plain", useOffset=False)
    times, positions = run.positions
    if len(times) < 2:
        _draw_positions(zoom, run.positions, run.compare_values, run.compare_held)
        return
    middle = max(0, len(times) // 2 - ZOOM_READS // 2)
    window = slice(middle, middle + ZOOM_READS)
    first_s, last_s = float(times[window][0]), float(times[window][-1])
    # The reads within the window, and the steps from the one in force at its start to the last
    # that starts within it.
    compare, held = run.compare_values, run.compare_held
    reads = slice(np.searchsorted(compare.time_s, first_s, "left"),
                  np.searchsorted(compare.time_s, last_s, "right"))
    steps = slice(max(0, np.searchsorted(held.time_s, first_s, "right") - 1),
                  np.searchsorted(held.time_s, last_s, "right"))
    values = np.concatenate((positions[window], compare.value[reads], held.value[steps]))
    values = values[~np.isnan(values)]
    low, high = int(values.min()), int(values.max())
    margin = max(1, (high - low) // 20)
    low, high = low - margin, high + margin
    # Only what lies in and next to the window: the rest lies outside the close-up.
    around = slice(max(0, middle - 1), middle + ZOOM_READS + 1)
    _draw_positions(zoom, Series(times[around], positions[around]),
                    Series(compare.time_s[reads], compare.value[reads]),
                    Series(held.time_s[steps.start:steps.stop + 1],
                           held.value[steps.start:steps.stop + 1]))
    zoom.set_xlim(first_s, last_s)
    zoom.set_ylim(low, high)
    top.indicate_inset((first_s, low, last_s - first_s, high - low), inset_ax=zoom,
                       edgecolor="grey")


def _speed_steps(run: AxisRun):
    """Returns the times and values of the speed as a line of steps, each value held from its
    time to the next, and a gap (NaN) where consecutive intervals do not meet."""
    start_s, end_s, speed_pps = run.speeds
    if not len(start_s):
        return np.zeros(1), np.full(1, np.nan)
    # Each interval gives its start (kept for the first and after a gap) and its end; the value
    # held from an end is the next interval's where that starts there, else a gap.
    gap = np.concatenate(([True], start_s[1:] != end_s[:-1]))
    after_end = np.append(np.where(gap[1:], np.nan, speed_pps[1:]), np.nan)
    edges = np.column_stack((start_s, end_s)).ravel()
    speeds = np.column_stack((speed_pps, after_end)).ravel()
    kept = np.column_stack((gap, np.ones_like(gap))).ravel()
    return edges[kept], speeds[kept]


def _failure_labels(run: AxisRun) -> list:
    """Returns one label for each failure, a name and status, at its first call, with how many
    calls failed so where more than one did."""
    failed = run.failed_calls
    kinds = failed.operation.astype(np.uint64) << 32 | failed.status
    _, firsts, counts = np.unique(kinds, return_index=True, return_counts=True)
    labels = []
    for first, count in sorted(zip(firsts, counts)):
        name = OPERATIONS[failed.operation[first]]
        labels.append((float(failed.time_s[first]),
                       f"{name} = 0x{failed.status[first]:04x}"
                       + (f" \u00d7{count}" if count > 1 else "")))
    return labels


def _draw_marks(top, bottom, marks: List[_Marks]) -> None:
    """Draws each kind of mark as vertical lines through both panels, the marks of one pixel column
    of the panels as one line at the first of them, all of a kind as one element per panel; at the
    foot of a line that stands for several marks, their count; and the labels at the top, at most
    MARK_LABELS_MAX of each kind. Labels and counts are laid out as _laid_out says."""
    start_s, end_s = top.get_xlim()
    column_s = (end_s - start_s) / top.bbox.width
    labels, counts = [], []
    for kind in marks:
        columns = np.floor((kind.times_s - start_s) / column_s)
        firsts = np.flatnonzero(np.concatenate(([True], columns[1:] != columns[:-1])))
        shown = kind.times_s[firsts]
        for axes, panel in ((top, "position"), (bottom, "speed")):
            # Spanning the panel's height whatever its data: x in data, y in the panel's fraction.
            lines = LineCollection([((time_s, 0), (time_s, 1)) for time_s in shown],
                                   transform=axes.get_xaxis_transform(),
                                   colors=kind.style["color"], linestyles=kind.style["linestyle"],
                                   linewidths=MARK_LINE_WIDTH,
                                   gid=f"{MARK_IDS[kind.kind]}-{panel}")
            axes.add_collection(lines, autolim=False)
        merged = np.diff(np.append(firsts, len(kind.times_s)))
        counts += [(time_s, f"\u00d7{count}", kind)
                   for time_s, count in zip(shown[merged > 1], merged[merged > 1])]
        labels += [(time_s, text, kind) for time_s, text in kind.labels]
    for time_s, shift_pt, text, kind in _laid_out(top, labels, LABEL_SIZE, MARK_LABELS_MAX):
        top.annotate(text, xy=(time_s, 1), xycoords=("data", "axes fraction"),
                     xytext=(shift_pt - TEXT_GAP_PT, -4), textcoords="offset points", rotation=90,
                     ha="right", va="top", fontsize=LABEL_SIZE, color=kind.style["color"],
                     bbox=TEXT_BOX)
    for time_s, shift_pt, text, kind in _laid_out(bottom, counts, COUNT_SIZE, len(counts)):
        bottom.annotate(text, xy=(time_s, 0), xycoords=("data", "axes fraction"),
                        xytext=(shift_pt - TEXT_GAP_PT, 4), textcoords="offset points",
                        rotation=90, ha="right", va="bottom", fontsize=COUNT_SIZE,
                        color=kind.style["color"], bbox=TEXT_BOX, gid=COUNTS_ID)


def _laid_out(axes, texts: list, size: str, per_kind_max: int) -> list:
    """Returns the (time, shift in points, text, kind) of those `texts`, (time, text, kind), that
    fit on `axes` written upright in type of `size` beside their times, at most `per_kind_max` of a
    kind: in order of time, each at its time, or where it would cover the text before it, shifted
    right to stand just clear of it; those that would then pass the panel's end are left out."""
    width_pt = FontProperties(size=size).get_size_in_points() * LINE_HEIGHT + 2 * TEXT_BOX["pad"]
    width_px = width_pt * DPI / 72
    texts = sorted(texts, key=lambda text: text[0])
    xs_px = axes.transData.transform([(time_s, 0) for time_s, _, _ in texts]).reshape(-1, 2)[:, 0]
    laid, laid_of_kind = [], {}
    next_px = -np.inf  # where the next text may stand at the earliest
    for (time_s, text, kind), x_px in zip(texts, xs_px):
        at_px = max(x_px, next_px)
        if at_px > axes.bbox.x1 or laid_of_kind.get(kind.kind, 0) == per_kind_max:
            continue
        laid.append((time_s, (at_px - x_px) * 72 / DPI, text, kind))
        laid_of_kind[kind.kind] = laid_of_kind.get(kind.kind, 0) + 1
        next_px = at_px + width_px
    return laid
