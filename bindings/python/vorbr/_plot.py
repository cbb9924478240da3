"""Draws an answer with matplotlib (an optional dependency)."""


def plot(result, x=None, ax=None, **style):
    """Draws the series, its change points and the segment medians.

    Parameters
    ----------
    result : Result
        An answer of :func:`vorbr.detect`; it holds the series it was found
        in.
    x : array_like, optional
        The series to draw instead of ``result.series``: as many values,
        or the whole input when missing values were skipped (they are
        left out of the picture).
    ax : matplotlib.axes.Axes, optional
        Where to draw (default: a new figure's axes).
    **style
        Passed to the line of the series (``color``, ``linewidth``, ...).

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on. The x axis shows the index labels when the
        input was a pandas Series, else the 0-based indices.
    """
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("vorbr.plot needs matplotlib (apt-get install python3-matplotlib)") \
            from None
    import numpy as np

    from . import _inputs

    values = result.series if x is None else _inputs.as_doubles(x, allow_none=True)
    if result.rows is not None and values.size == result.n + result.skipped:
        values = values[result.rows]
    if values.size != result.n:
        raise ValueError(f"x has {values.size} values; the result is for n = {result.n}")
    if ax is None:
        _, ax = plt.subplots()
    # The input's positions of the values analysed (missing ones skipped).
    rows = result.rows if result.rows is not None else np.arange(result.n)
    where = result.index if result.index is not None else np.arange(result.n + result.skipped)
    if hasattr(where, "to_timestamp"):  # periods: matplotlib draws their start times
        where = where.to_timestamp()
    # Values near the largest double overflow matplotlib's ranges: drawn in
    # units of a power of ten, which the axis label names.
    scale = 1.0
    largest = float(np.max(np.abs(values))) if values.size else 0.0
    if largest > 1e300:
        scale = 10.0 ** -np.floor(np.log10(largest))
    style.setdefault("linewidth", 1)
    style.setdefault("color", "0.35")
    ax.plot(where[rows], values * scale, **style)
    for i, s in enumerate(result.segments):
        ax.hlines(s.median * scale, where[s.start], where[s.stop - 1], colors="tab:blue",
                  linewidth=2, label="segment median" if i == 0 else None)
    for i, c in enumerate(result.change_points):
        ax.axvline(where[c], color="tab:red", linestyle="--", linewidth=1,
                   label="change point" if i == 0 else None)
    ax.set_xlabel(result.index.name or "" if result.index is not None else "index")
    if scale != 1.0:
        ax.set_ylabel(f"value / 1e{-int(np.log10(scale))}")
    if result.name is not None:
        ax.set_title(str(result.name))
    ax.legend(loc="best")
    return ax
