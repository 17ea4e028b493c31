"""The compare value an axis held between its reads while it stepped through a table: the entry
above the highest position the axis had reached, as far as the trace shows that position."""
import numpy as np

from .repeats import inner_repeats


def held_steps(entries, positions, run, reads, writes):
    """Returns the times and values (float64) of the compare value the axis held while it stepped
    through `entries` (a table's, strictly rising): steps, each held from its time to the next, over
    each run of two position samples or more, with a gap (a value of NaN) after each run.

    `positions` are the axis's position samples while it held the table, (times, positions) in
    order, and `run` numbers each sample's run, rising: the samples of one run are joined by the
    line the position panel draws, those of two runs are parted by a call that set the position.
    `reads` are the reads of the compare value over the same time and `writes` the positions
    written, each (times, values).

    The module steps past every entry the position reaches, up to the last: it holds the first
    entry above the highest position so far, or the last. Between two samples of a run the position
    is taken on the line between them, so the value steps where that line reaches an entry. A read
    of the value is exact where the line is not: the value held is at least what any earlier read
    showed and at most what any later read shows, which the steps keep to."""
    entries = np.asarray(entries, dtype=np.int64)
    last = len(entries) - 1
    # A sample or a read between two of the same value in its run adds no step.
    kept = ~inner_repeats(positions[1], run)
    times_s, position, run = positions[0][kept], positions[1][kept].astype(np.int64), run[kept]
    kept = ~inner_repeats(reads[1])
    reads = reads[0][kept], reads[1][kept]
    if len(position) < 2:
        return np.zeros(0), np.zeros(0)

    def index_above(values):
        """The index that the module holds once the position has reached `values`."""
        return np.minimum(np.searchsorted(entries, values, "right"), last)

    highest_index = index_above(np.maximum.accumulate(position))
    # The entries the line from sample k to k + 1 reaches above the highest position before it.
    joined = np.flatnonzero(run[1:] == run[:-1])
    first = highest_index[joined]
    counts = np.maximum(index_above(position[joined + 1]) - first, 0)
    segment = np.repeat(joined, counts)
    entry = (np.arange(counts.sum()) - np.repeat(np.cumsum(counts) - counts, counts)
             + np.repeat(first, counts))
    crossing_s = times_s[segment] + ((entries[entry] - position[segment])
                                     * (times_s[segment + 1] - times_s[segment])
                                     / (position[segment + 1] - position[segment]))
    crossing_s = np.minimum(crossing_s, times_s[segment + 1])  # not past the next by rounding
    read_index = np.minimum(np.searchsorted(entries, reads[1], "left"), last)

    # The run each sample, crossing and read lies on the line of, or -1: a run of one sample has no
    # line, and a read lies on the line of the run whose samples' time it falls within.
    run_number = np.concatenate(([0], np.cumsum(run[1:] != run[:-1])))
    firsts = np.flatnonzero(np.concatenate(([True], run[1:] != run[:-1])))
    lasts = np.append(firsts[1:], len(run)) - 1
    lined = lasts > firsts
    sample_run = np.where(lined[run_number], run_number, -1)
    read_run = np.searchsorted(times_s[firsts], reads[0], "right") - 1
    read_run = np.where((read_run >= 0) & (reads[0] <= times_s[lasts[read_run]])
                        & lined[read_run], read_run, -1)

    # Every event in order of time, a read after the others of its time: the index it shows the
    # module held at least and at most, and its run.
    time_s = np.concatenate((times_s, crossing_s, writes[0], reads[0]))
    least = np.concatenate((highest_index, entry + 1, index_above(writes[1]), read_index))
    most = np.concatenate((np.full(len(time_s) - len(read_index), last), read_index))
    event_run = np.concatenate((sample_run, sample_run[segment], np.full(len(writes[0]), -1),
                                read_run))
    order = np.argsort(time_s, kind="stable")
    index = np.minimum(np.maximum.accumulate(least[order]),
                       np.minimum.accumulate(most[order][::-1])[::-1])
    on_line = event_run[order] >= 0
    time_s, index, event_run = time_s[order][on_line], index[on_line], event_run[order][on_line]
    # Run by run (events of the same time at two runs' meeting may stand in either order).
    if not len(time_s):
        return np.zeros(0), np.zeros(0)
    by_run = np.lexsort((time_s, event_run))
    time_s, index, event_run = time_s[by_run], index[by_run], event_run[by_run]
    ends = np.append(np.flatnonzero(event_run[1:] != event_run[:-1]) + 1, len(time_s))
    return (np.insert(time_s, ends, time_s[ends - 1]),
            np.insert(entries[index].astype(np.float64), ends, np.nan))
