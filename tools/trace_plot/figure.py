"""Drawing of an axis's run: position and compare value above its speed, with its marks."""
from itertools import groupby

import matplotlib
# A Figure of its own, not pyplot's: no display, no figures kept open from one drawing to the next.
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from .axis_run import AxisRun

matplotlib.rcParams["svg.hashsalt"] = "plot-trace"  # SVG element ids the same on every run

SIZE_IN = (10, 6)
MOVE_STYLE = {"color": "tab:green", "linestyle": ":"}
FAILURE_STYLE = {"color": "tab:red", "linestyle": "--"}
LIMIT_STYLE = {"color": "tab:orange", "linestyle": "-."}
ZOOM_READS = 5  # position reads the zoom spans


def draw(run: AxisRun, title: str):
    """Returns the figure of `run`: position and compare value over speed, with the marks, a zoom
    on a few reads beside the position, and the legend beside the speed."""
    figure = Figure(figsize=SIZE_IN)
    grid = figure.add_gridspec(2, 2, width_ratios=[3, 1], height_ratios=[2, 1])
    top = figure.add_subplot(grid[0, 0])
    bottom = figure.add_subplot(grid[1, 0], sharex=top)
    zoom = figure.add_subplot(grid[0, 1])
    legend = figure.add_subplot(grid[1, 1])
    figure.suptitle(title)

    _draw_positions(top, run)
    top.set_ylabel("position (pulses)")
    top.tick_params(labelbottom=False)
    edges, speeds = _speed_stairs(run)
    bottom.stairs(speeds, edges, baseline=None, color="tab:purple", label="speed between reads")
    bottom.set_ylabel("speed (pulses/s)")
    bottom.set_xlabel("simulated time (s)")

    for move in run.move_starts:
        _mark(top, bottom, move.time_s, f"move {move.distance:+d}", MOVE_STYLE)
    # A failure repeated call after call is named once, with its count.
    for (name, status), group in groupby(run.failed_calls, lambda f: (f.name, f.status)):
        group = list(group)
        count = f" \u00d7{len(group)}" if len(group) > 1 else ""
        _mark(top, bottom, group[0].time_s, f"{name} = 0x{status:04x}{count}", FAILURE_STYLE)
        for failure in group[1:]:
            _mark(top, bottom, failure.time_s, None, FAILURE_STYLE)
    for stop in run.limit_stops:
        top.plot([stop.time_s], [stop.position], "X", color=LIMIT_STYLE["color"], markersize=9)
        _mark(top, bottom, stop.time_s, f"limit stop at {stop.position} (target {stop.target})",
              LIMIT_STYLE)

    # Over a whole move the compare value's lead of a few pulses is too small to see.
    _draw_positions(zoom, run)
    zoom.set_title("reads in the middle, closer", fontsize="small")
    zoom.set_xlabel("simulated time (s)", fontsize="small")
    zoom.tick_params(labelsize="x-small")
    bounds = _zoom_bounds(run)
    if bounds is not None:
        zoom.set_xlim(bounds[0], bounds[1])
        zoom.set_ylim(bounds[2], bounds[3])
        top.indicate_inset((bounds[0], bounds[2], bounds[1] - bounds[0], bounds[3] - bounds[2]),
                           inset_ax=zoom, edgecolor="grey")

    handles = top.get_legend_handles_labels()[0] + bottom.get_legend_handles_labels()[0]
    for style, label, present in ((MOVE_STYLE, "move start", run.move_starts),
                                  (FAILURE_STYLE, "failed call", run.failed_calls),
                                  (LIMIT_STYLE, "limit-switch stop", run.limit_stops)):
        if present:
            handles.append(Line2D([], [], label=label, linewidth=0.8, **style))
    legend.axis("off")
    legend.legend(handles=handles, loc="center", fontsize="small", frameon=False)
    for axes in (top, bottom, zoom):
        axes.grid(True, alpha=0.3)
        axes.ticklabel_format(axis="y", style="plain", useOffset=False)
    zoom.ticklabel_format(axis="x", style="plain", useOffset=False)
    figure.tight_layout()
    return figure


def _draw_positions(axes, run: AxisRun) -> None:
    """Draws the position reads as a line and the compare value reads as steps."""
    times, positions = zip(*run.positions) if run.positions else ((), ())
    axes.plot(times, positions, ".-", markersize=3, label="logical position (257)")
    if run.compare_values:
        times, values = zip(*run.compare_values)
        # Each read is drawn back to the read before: the value rose through that interval to
        # what was read, ahead of the position all along. Held forward to the next read instead,
        # it would show the position passing a compare value that had in fact stepped on.
        axes.step(times, values, where="pre", label="compare value (258)")


def _zoom_bounds(run: AxisRun):
    """Returns (first time, last time, lowest, highest) around ZOOM_READS position reads in the
    middle of the run and the compare steps drawn over them, or None for fewer than two reads."""
    if len(run.positions) < 2:
        return None
    middle = max(0, len(run.positions) // 2 - ZOOM_READS // 2)
    window = run.positions[middle:middle + ZOOM_READS]
    first_s, last_s = window[0][0], window[-1][0]
    values = [value for _, value in window]
    # A compare read is drawn from the read before it (see _draw_positions).
    for (before_s, _), (time_s, value) in zip([(float("-inf"), 0)] + run.compare_values,
                                              run.compare_values):
        if time_s >= first_s and before_s <= last_s:
            values.append(value)
    margin = max(1, (max(values) - min(values)) // 20)
    return first_s, last_s, min(values) - margin, max(values) + margin


def _speed_stairs(run: AxisRun):
    """Returns the edges and values of the speed as steps over its intervals, a gap (NaN) where
    consecutive intervals do not meet."""
    edges, speeds = [], []
    for speed in run.speeds:
        if edges and edges[-1] != speed.start_s:
            speeds.append(float("nan"))
            edges.append(speed.start_s)
        elif not edges:
            edges.append(speed.start_s)
        speeds.append(speed.speed_pps)
        edges.append(speed.end_s)
    return edges or [0.0], speeds


def _mark(top, bottom, time_s: float, label, style: dict) -> None:
    """Draws a vertical line at `time_s` through both panels, with `label` (if any) at the top."""
    for axes in (top, bottom):
        axes.axvline(time_s, linewidth=0.8, **style)
    if label is not None:
        top.annotate(label, xy=(time_s, 1), xycoords=("data", "axes fraction"),
                     xytext=(-2, -4), textcoords="offset points", rotation=90,
                     ha="right", va="top", fontsize="x-small", color=style["color"])
