"""Change points of many series on a dask.distributed cluster.

For fleets of sensors: a long table (one row per reading: series id, time,
value) as a Dask DataFrame, or a Dask Bag of series. Each series is
detected whole on one worker with :func:`vorbr.detect`, so the answers are
those of separate calls on one machine; the cluster only spreads the
series. Needs dask[dataframe] (Debian: python3-distributed).

    >>> import dask.dataframe as dd, vorbr.dask
    >>> readings = dd.read_parquet("readings/")        # id, time, value
    >>> table = vorbr.dask.segments(readings, id="sensor", time="ts", value="temp")
    >>> table.compute()                                # one row per segment
    >>> answers = vorbr.dask.results(readings, id="sensor", time="ts", value="temp")
    >>> answers.compute()["pump-17"].change_labels     # a pandas Series of Results

Each detection uses one thread unless ``threads=`` says otherwise: the
workers' own threads and processes already fill the cores.
"""

import numpy as np
import pandas as pd

from . import detect

__all__ = ["results", "segments", "detect_bag"]

def _no_id(group, id):
    """A group of readings whose id is missing: refused, with how many."""
    raise ValueError(f"{len(group)} readings have no {id} (a missing value in column {id!r}), "
                     f"so they belong to no series; drop them first, e.g. "
                     f"frame.dropna(subset=[{id!r}]), or give them their series")


def _series_of(group, key, time, value):
    """One series in time order, indexed by its times."""
    if group[time].duplicated().any():
        first = group[time][group[time].duplicated()].iloc[0]
        raise ValueError(f"series {key!r} has two readings at {time} = {first!r}; "
                         "a series needs one value per time")
    ordered = group.sort_values(time, kind="stable")
    return pd.Series(ordered[value].to_numpy(), index=pd.Index(ordered[time], name=time),
                     name=key)


def _with_one_thread(options):
    options = dict(options)
    options.setdefault("threads", 1)
    return options


def _result_of_group(group, id, time, value, options):
    key = group.name if hasattr(group, "name") else group[id].iloc[0]
    if pd.isna(key):
        _no_id(group, id)
    try:
        return detect(_series_of(group, key, time, value), **options)
    except (ValueError, TypeError, MemoryError) as e:
        if str(e).startswith(f"series {key!r}"):
            raise
        raise type(e)(f"series {key!r}: {e}") from e


def results(frame, id="id", time="time", value="value", **options):
    """The answer of every series of a long table.

    Parameters
    ----------
    frame : dask.dataframe.DataFrame or pandas.DataFrame
        One row per reading, with columns ``id``, ``time`` and ``value``.
        Rows may come in any order; each series is put in time order.
    id, time, value : str
        Column names.
    **options
        As for :func:`vorbr.detect` (``threads`` defaults to 1).

    Returns
    -------
    dask.dataframe.Series (lazy) of Result, indexed by id
        ``.compute()`` gives a pandas Series; the labels of each Result are
        the series' times.
    """
    options = _with_one_thread(options)
    # Readings without an id are kept as a group of their own, to be
    # refused (a group-by would drop them without a word).
    grouped = frame.groupby(id, dropna=False)
    if isinstance(frame, pd.DataFrame):
        return grouped.apply(_result_of_group, id, time, value, options)
    return grouped.apply(_result_of_group, id, time, value, options,
                         meta=pd.Series(dtype=object, name=None))


def _segments_of_group(group, id, time, value, options):
    r = _result_of_group(group, id, time, value, options)
    return pd.DataFrame({
        id: [group[id].iloc[0]] * len(r.segments),
        "segment": np.arange(len(r.segments), dtype=np.int64),
        "start": [s.start for s in r.segments],
        "stop": [s.stop for s in r.segments],
        "length": [s.length for s in r.segments],
        "median": [s.median for s in r.segments],
        "start_time": [s.start_label for s in r.segments],
        "end_time": [s.end_label for s in r.segments],
        "outcome": r.outcome,
    })


def segments(frame, id="id", time="time", value="value", **options):
    """The segments of every series of a long table, as a table.

    Parameters are those of :func:`results`.

    Returns
    -------
    dask.dataframe.DataFrame (lazy)
        One row per segment: the id, segment (from 0), start and stop
        (0-based positions in time order, as a slice), length, median,
        start_time, end_time, and the outcome of the series. The change points of a
        series are the start_time of its segments after the first.
    """
    options = _with_one_thread(options)
    grouped = frame.groupby(id, group_keys=False, dropna=False)
    if isinstance(frame, pd.DataFrame):
        out = grouped.apply(_segments_of_group, id, time, value, options)
    else:
        times = frame[time].dtype
        meta = pd.DataFrame({
            id: pd.Series(dtype=frame[id].dtype), "segment": pd.Series(dtype="int64"), "start": pd.Series(dtype="int64"),
            "stop": pd.Series(dtype="int64"), "length": pd.Series(dtype="int64"),
            "median": pd.Series(dtype="float64"), "start_time": pd.Series(dtype=times),
            "end_time": pd.Series(dtype=times), "outcome": pd.Series(dtype=object)})
        out = grouped.apply(_segments_of_group, id, time, value, options, meta=meta)
    return out


def detect_bag(bag, **options):
    """Detects every series of a dask Bag (of arrays, lists or pandas
    Series), lazily: a Bag of Results in the same order."""
    return bag.map(_detect_one, _with_one_thread(options))


def _detect_one(x, options):
    try:
        return detect(x, **options)
    except (ValueError, TypeError, MemoryError) as e:
        name = getattr(x, "name", None)
        raise type(e)(f"series {name!r} of the bag: {e}" if name is not None else
                      f"a series of the bag ({len(x)} values): {e}") from e
