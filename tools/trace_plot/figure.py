"""Drawing of an axis's run: position and compare value above its speed, with its marks."""
from bisect import bisect_left, bisect_right
from collections import Counter

import matplotlib
from matplotlib.collections import LineCollection
# A Figure of its own, not pyplot's: no display, no figures kept open from one drawing to the next.
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from .axis_run import AxisRun

matplotlib.rcParams["svg.hashsalt"] = "plot-trace"  # SVG element ids the same on every run

SIZE_IN = (10, 6)
MOVE_STYLE = {"color": "tab:green", "linestyle": ":"}
FAILURE_STYLE = {"color": "tab:red", "linestyle": "--"}
LIMIT_STYLE = {"color": "tab:orange", "linestyle": "-."}
MARK_LINE_WIDTH = 0.8
ZOOM_READS = 5  # position reads the zoom spans
# Labels at the top of the panel, per kind of mark: more would only print over each other. Every
# mark is drawn; those past the labelled ones have their line only.
MARK_LABELS_MAX = 12
# The panels are some 650 pixels wide: marks of a kind closer than this fraction of the time shown
# fall on one column of pixels, and one line stands for them all (a long run's failures would
# otherwise cost a line each). The same number of reads or more is drawn as a line without its
# dots, which would only merge into a thicker line.
PANEL_COLUMNS = 2000
# The figure's elements that the marks are drawn as, by the ids they carry (in an SVG too).
MARK_IDS = {"move start": "move-starts", "failed call": "failed-calls",
            "limit-switch stop": "limit-stops"}
LIMIT_POINTS_ID = "limit-stop-positions"


def draw(run: AxisRun, title: str) -> Figure:
    """Returns the figure of `run`: position and compare value over speed, with the marks, and the
    legend beside them; where a compare table was loaded, a close-up on a few reads beside the
    position, which shows the compare value's lead over it."""
    figure = Figure(figsize=SIZE_IN)
    grid = figure.add_gridspec(2, 2, width_ratios=[3, 1], height_ratios=[2, 1])
    top = figure.add_subplot(grid[0, 0])
    bottom = figure.add_subplot(grid[1, 0], sharex=top)
    zoom = figure.add_subplot(grid[0, 1]) if run.compare_table else None
    legend = figure.add_subplot(grid[1, 1] if zoom else grid[:, 1])
    figure.suptitle(title)

    _draw_positions(top, run.positions, run.compare_values)
    column_s = _time_span(run) / PANEL_COLUMNS
    top.set_ylabel("position (pulses)")
    top.tick_params(labelbottom=False)
    edges, speeds = _speed_steps(run)
    bottom.plot(edges, speeds, drawstyle="steps-post", color="tab:purple", linewidth=1,
                label="speed between reads")
    bottom.update_datalim([(edges[0], 0)], updatex=False)  # speeds shown from standing
    bottom.set_ylabel("speed (pulses/s)")
    bottom.set_xlabel("simulated time (s)")

    _mark(top, bottom, "move start", [move.time_s for move in run.move_starts],
          [(move.time_s, f"move {move.distance:+d}") for move in run.move_starts], MOVE_STYLE,
          column_s)
    _mark(top, bottom, "failed call", [failure.time_s for failure in run.failed_calls],
          _failure_labels(run), FAILURE_STYLE, column_s)
    stops = run.limit_stops
    _mark(top, bottom, "limit-switch stop", [stop.time_s for stop in stops],
          [(stop.time_s, f"limit stop at {stop.position} (target {stop.target})")
           for stop in stops], LIMIT_STYLE, column_s)
    if stops:
        top.plot([stop.time_s for stop in stops], [stop.position for stop in stops], "X",
                 color=LIMIT_STYLE["color"], markersize=9, gid=LIMIT_POINTS_ID)

    if zoom:
        _draw_zoom(top, zoom, run)
    handles = top.get_legend_handles_labels()[0] + bottom.get_legend_handles_labels()[0]
    for style, label, present in ((MOVE_STYLE, "move start", run.move_starts),
                                  (FAILURE_STYLE, "failed call", run.failed_calls),
                                  (LIMIT_STYLE, "limit-switch stop", stops)):
        if present:
            handles.append(Line2D([], [], label=label, linewidth=MARK_LINE_WIDTH, **style))
    legend.axis("off")
    legend.legend(handles=handles, loc="center", fontsize="small", frameon=False)
    for axes in (top, bottom, zoom):
        if axes:
            axes.grid(True, alpha=0.3)
            axes.ticklabel_format(axis="y", style="plain", useOffset=False)
    figure.tight_layout()
    return figure


def _draw_positions(axes, positions, compare_values) -> None:
    """Draws the position reads as a line and the compare value reads as steps."""
    times, values = zip(*positions) if positions else ((), ())
    axes.plot(times, values, ".-" if len(positions) < PANEL_COLUMNS else "-", markersize=3,
              label="logical position")
    if compare_values:
        times, values = zip(*compare_values)
        # Each read is drawn back to the read before: the value rose through that interval to
        # what was read, ahead of the position all along. Held forward to the next read instead,
        # it would show the position passing a compare value that had in fact stepped on.
        axes.step(times, values, where="pre", label="compare value")


def _draw_zoom(top, zoom, run: AxisRun) -> None:
    """Draws the close-up on ZOOM_READS position reads in the middle of the run and the compare
    steps over them, and marks its bounds on `top`: over a whole move the compare value's lead of
    a few pulses is too small to see."""
    zoom.set_title("reads in the middle, closer", fontsize="small")
    zoom.set_xlabel("simulated time (s)", fontsize="small")
    zoom.tick_params(labelsize="x-small")
    zoom.ticklabel_format(axis="x", style="plain", useOffset=False)
    if len(run.positions) < 2:
        _draw_positions(zoom, run.positions, run.compare_values)
        return
    middle = max(0, len(run.positions) // 2 - ZOOM_READS // 2)
    window = run.positions[middle:middle + ZOOM_READS]
    first_s, last_s = window[0][0], window[-1][0]
    # A compare read is drawn from the read before it (see _draw_positions): those from the
    # first at or after the window to the first after it cross the window.
    compare = run.compare_values
    first = bisect_left(compare, first_s, key=lambda point: point[0])
    last = bisect_right(compare, last_s, key=lambda point: point[0])
    values = [value for _, value in window + compare[first:last + 1]]
    margin = max(1, (max(values) - min(values)) // 20)
    low, high = min(values) - margin, max(values) + margin
    # Only the reads in and next to the window: the rest lie outside the close-up.
    _draw_positions(zoom, run.positions[max(0, middle - 1):middle + ZOOM_READS + 1],
                    compare[max(0, first - 1):last + 1])
    zoom.set_xlim(first_s, last_s)
    zoom.set_ylim(low, high)
    top.indicate_inset((first_s, low, last_s - first_s, high - low), inset_ax=zoom,
                       edgecolor="grey")


def _speed_steps(run: AxisRun):
    """Returns the times and values of the speed as a line of steps, each value held from its
    time to the next, and a gap (NaN) where consecutive intervals do not meet."""
    edges, speeds = [], []
    for speed in run.speeds:
        if edges and edges[-1] != speed.start_s:
            speeds.append(float("nan"))
            edges.append(speed.start_s)
        elif not edges:
            edges.append(speed.start_s)
        speeds.append(speed.speed_pps)
        edges.append(speed.end_s)
    return edges or [0.0], speeds + [float("nan")]


def _time_span(run: AxisRun) -> float:
    """Returns the time from the first read or mark of the run to its last, in seconds."""
    series = (run.positions, run.compare_values, run.move_starts, run.failed_calls,
              run.limit_stops)
    times = [point[0] for points in series if points for point in (points[0], points[-1])]
    return max(times) - min(times) if times else 0.0


def _thinned(times, column_s: float):
    """Returns `times` (in order) without those closer than `column_s` to the one kept before."""
    kept = []
    for time_s in times:
        if not kept or time_s - kept[-1] >= column_s:
            kept.append(time_s)
    return kept


def _failure_labels(run: AxisRun):
    """Returns one label for each failure, a name and status, at its first call, with how many
    calls failed so where more than one did."""
    counts = Counter((failure.name, failure.status) for failure in run.failed_calls)
    labels = {}
    for failure in run.failed_calls:
        key = (failure.name, failure.status)
        if key not in labels:
            count = f" \u00d7{counts[key]}" if counts[key] > 1 else ""
            labels[key] = (failure.time_s, f"{failure.name} = 0x{failure.status:04x}{count}")
    return list(labels.values())


def _mark(top, bottom, kind: str, times, labels, style: dict, column_s: float) -> None:
    """Draws a vertical line through both panels at each of `times` (in order) but those within
    `column_s` of the line before, all of a kind as one element per panel, and the first
    MARK_LABELS_MAX of `labels`, (time, text) pairs, at the top."""
    if not times:
        return
    shown = _thinned(times, column_s)
    for axes, panel in ((top, "position"), (bottom, "speed")):
        # Spanning the panel's height whatever its data: x in data, y in the panel's fraction.
        lines = LineCollection([((time_s, 0), (time_s, 1)) for time_s in shown],
                               transform=axes.get_xaxis_transform(), colors=style["color"],
                               linestyles=style["linestyle"], linewidths=MARK_LINE_WIDTH,
                               gid=f"{MARK_IDS[kind]}-{panel}")
        axes.add_collection(lines, autolim=False)
        axes.update_datalim([(shown[0], 0), (shown[-1], 0)], updatey=False)
    for time_s, label in labels[:MARK_LABELS_MAX]:
        top.annotate(label, xy=(time_s, 1), xycoords=("data", "axes fraction"),
                     xytext=(-2, -4), textcoords="offset points", rotation=90,
                     ha="right", va="top", fontsize="x-small", color=style["color"])
