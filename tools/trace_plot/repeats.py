"""The points of a series that repeat both neighbours: a polling loop reads the same value many
times over, a million reads a few hundred thousand times."""
import numpy as np


def inner_repeats(*columns):
    """Marks the points at which each of `columns` (arrays of one length, one value a point) holds
    what it holds at both neighbouring points: those lie on a line or steps between the neighbours,
    so leaving them out changes neither."""
    inner = np.zeros(len(columns[0]), dtype=bool)
    inner[1:-1] = True
    for values in columns:
        inner[1:-1] &= (values[1:-1] == values[:-2]) & (values[1:-1] == values[2:])
    return inner
