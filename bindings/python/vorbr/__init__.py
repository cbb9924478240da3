"""Distribution-free change-point detection.

    >>> import vorbr
    >>> x = [(i * 37 % 11) / 10 + (4 if i >= 50 else 0) for i in range(100)]
    >>> vorbr.detect(x).change_points  # x[:50] is one segment, x[50:] the next
    [50]

:func:`detect` finds the change points of one series with the library's
defaults (the same as the command line's), :func:`detect_many` runs many
series in parallel threads, :mod:`vorbr.dask` spreads them over a
dask.distributed cluster and :func:`plot` draws an answer.

Positions are 0-based indices into the input, as Python's own: a change
point c means ``x[:c]`` ends a segment and ``x[c]`` is the first value of
the next (the command line and the C library count from 1: their c + 1).
For a pandas Series the answer also carries the index labels.
Bad input raises TypeError (not a series of real numbers) or ValueError
(a bad value or option, with the library's message); storage that cannot
be obtained raises MemoryError.
"""

import ctypes
import inspect
import itertools
import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from . import _batch
from . import _inputs
from . import _library as _c
from . import _stopping
from ._plot import plot
from ._result import PathStep, Result, Segment, from_handle

__all__ = ["detect", "detect_many", "plot", "Result", "Segment", "PathStep", "NO_SELECTION",
           "__version__"]

NO_SELECTION = _c.NO_SELECTION
__version__ = _c.lib.vorbr_version().decode()


def _refuse_foreign(pen, n_bkps):
    """pen= and n_bkps= are other toolkits' names; their scales differ."""
    if pen is not None:
        raise TypeError("pen= is not an option of vorbr: its penalties are on another scale "
                        "(about 0.1 to 0.3 per change point here). Give alpha= for the "
                        "calibrated choice (the default, alpha=0.05), penalty= on this scale, "
                        "or changes= for an exact number")
    if n_bkps is not None:
        raise TypeError("n_bkps= is not an option of vorbr: give changes=K for exactly K "
                        "change points")


def _options(series, candidates, alpha, penalty, changes, min_size, max_segments, grid_step,
             threads, independent, dependence, ties):
    """The library's options with only what the caller gave changed, and the
    candidate list (None when a rule makes it)."""
    o = _c.new_options()
    if isinstance(penalty, str) and penalty == "module" and max_segments is None:
        # The module's own search depth, as the library defines it.
        o.max_segments = _c.quick.vorbr_module_max_segments()
    if max_segments is not None:
        o.max_segments = _inputs.c_int("max_segments", max_segments)
    if threads is not None:
        o.threads = _inputs.c_int("threads", threads)
    if min_size is not None:
        o.min_size = _inputs.c_int("min_size", min_size)

    given = [name for name, v in (("alpha", alpha), ("penalty", penalty), ("changes", changes))
             if v is not None]
    if len(given) > 1:
        raise TypeError(f"{' and '.join(given)} each choose the number of change points; "
                        "give one of them")
    if alpha is not None:
        o.selection, o.alpha = _c.SELECT_ALPHA, _inputs.real("alpha", alpha)
    elif isinstance(penalty, str):
        if penalty != "module":
            raise ValueError(f"penalty = {penalty!r}: expected a number or 'module'")
        o.selection = _c.SELECT_MODULE
    elif penalty is not None:
        o.selection, o.penalty = _c.SELECT_PENALTY, _inputs.real("penalty", penalty)
    elif changes is not None:
        o.selection, o.changes = _c.SELECT_CHANGES, _inputs.c_int("changes", changes)

    if independent is not None and dependence is not None:
        raise TypeError("give independent= or dependence=, not both")
    if independent is not None:
        if not isinstance(independent, (bool, np.bool_)):
            raise TypeError(f"independent = {independent!r} is not True or False")
        dependence = "none" if independent else "adjust"
    if dependence is not None:
        o.dependence = _keyword("dependence", dependence, _c.DEPENDENCE)
    if ties is not None:
        o.ties = _keyword("ties", ties, _c.TIES)

    positions = None
    if grid_step is not None:
        if not (candidates is None or isinstance(candidates, str) and candidates == "grid"):
            raise TypeError(f"grid_step= goes with candidates='grid', not {candidates!r}")
        candidates = f"grid:{_inputs.c_int('grid_step', grid_step)}"
    if isinstance(candidates, str):
        # The library reads the rule, as it spells it in results.
        rule, step, err = ctypes.c_int(), ctypes.c_int(o.grid_step), _c.Error()
        if _c.quick.vorbr_parse_candidate_rule(candidates.encode(errors="replace"), rule, step,
                                             err) != _c.VORBR_OK:
            if candidates.startswith("grid:"):
                why = err.message.decode(errors="replace").rpartition('": ')[2]
                raise ValueError(f"candidates = {candidates!r}: {why}")
            raise ValueError(f"candidates = {candidates!r}: expected 'auto', 'all', 'screen', "
                             "'multiscale', 'grid:STEP' (or grid_step=STEP) or a list of positions")
        o.candidates, o.grid_step = rule.value, step.value
    elif candidates is not None:
        positions = _observation_positions(_inputs.as_positions(candidates, series.length),
                                           series)
        o.candidates = _c.CANDIDATE_RULES["list"]
    return o, positions


def _observation_positions(indices, series):
    """0-based candidate indices of the input as the library's positions:
    1-based, counting only the values kept (a candidate c splits before
    input value c, so before the first value kept at or after it)."""
    bad = np.flatnonzero((indices < 0) | (indices > series.length))
    if bad.size:
        i = int(bad[0])
        raise ValueError(f"candidates[{i}] = {int(indices[i])} is outside 0..{series.length}")
    back = np.flatnonzero(indices[1:] < indices[:-1])
    if back.size:
        i = int(back[0]) + 1
        raise ValueError(f"candidates[{i}] = {int(indices[i])} is less than "
                         f"candidates[{i - 1}] = {int(indices[i - 1])}")
    if series.rows is not None:
        indices = np.searchsorted(series.rows, indices).astype(np.intc)
    return np.ascontiguousarray(indices + 1, dtype=np.intc)


def _keyword(name, value, table):
    if not isinstance(value, str) or value not in table:
        raise ValueError(f"{name} = {value!r}: expected one of {', '.join(map(repr, table))}")
    return table[value]


class _Progress:
    """The caller's progress function behind a C callback. An exception it
    raises cannot cross the library: the first is kept and raised once the
    call has returned, and the function is not called again."""

    def __init__(self, report):
        if not callable(report):
            raise TypeError(f"progress = {report!r} is not callable")
        self.report, self.error = report, None
        self.callback = _c.PROGRESS_FN(self)

    def __call__(self, _data, phase, fraction):
        if self.error is None:
            try:
                self.report(phase.decode(), fraction)
            except BaseException as e:  # raised again once the call returns
                self.error = e


def _call(series, options, positions, keep_costs, progress=None):
    x = series.values
    handle = ctypes.c_void_p()
    err = _c.Error()
    if progress is not None:
        progress = _Progress(progress)
        options.progress = ctypes.cast(progress.callback, ctypes.c_void_p)
    xp = x.ctypes.data if x.size else None
    if positions is not None and positions.size:
        cp, ncand = positions.ctypes.data, positions.size
    else:
        cp, ncand = None, 0
    with _stopping.Interrupts() as interrupts:
        interrupts.install(options)
        status = _c.lib.vorbr_detect(xp, x.size, cp, ncand, ctypes.addressof(options),
                                     ctypes.byref(handle), ctypes.byref(err))
        if status == _c.VORBR_STOPPED:
            raise KeyboardInterrupt
    if progress is not None and progress.error is not None:
        if status == _c.VORBR_OK:
            _c.quick.vorbr_result_free(handle.value)
        raise progress.error
    if status != _c.VORBR_OK:
        raise _c.failure(status, err, lambda message: _with_label(message, series))
    try:
        return from_handle(handle.value, series, keep_costs)
    finally:
        _c.quick.vorbr_result_free(handle.value)


def _with_label(message, series):
    """The library's "x[i] ..." message in the caller's positions (values
    skipped as missing moved them), with the index label for a Series."""
    if not message.startswith("x["):
        return message
    i, _, rest = message[2:].partition("]")
    if not i.isdigit() or int(i) >= series.values.size:
        return message
    row = series.row(int(i))
    message = f"x[{row}]{rest}"
    if series.index is not None and row < len(series.index):
        message += f" (index label {series.index[row]!r})"
    if "not a number" in rest and series.rows is None:
        message += "; give missing='skip' to skip missing values"
    return message


def detect(x, candidates=None, *, column=None, missing="refuse", alpha=None, penalty=None,
           changes=None, min_size=None, max_segments=None, grid_step=None, threads=None,
           independent=None, dependence=None, ties=None, costs=False, progress=None,
           pen=None, n_bkps=None):
    """Finds the change points of a series.

    Every option left out takes the library's default, the same as the
    command line's; the answer does not depend on ``threads``.

    Parameters
    ----------
    x : array_like or pandas.Series or pandas.DataFrame
        The series in time order: a numpy array of any real dtype (any
        layout; float64 in C order is read in place), any buffer, a
        sequence of real numbers, a pandas Series (its index labels come
        back with the answer) or a DataFrame with ``column=``. NaN and
        infinity are refused, as are booleans, None, strings, complex
        numbers, 2-D arrays and integers a double cannot hold exactly
        (beyond 2**53: convert to float yourself if rounding is fine).
        A Series indexed by time (DatetimeIndex, PeriodIndex,
        TimedeltaIndex) must be in time order: one that goes back in time
        is refused (sort it with ``sort_index()``), since the values are
        analysed in their order.
    candidates : str or sequence of int, optional
        Where change points may lie. ``"auto"`` (default): every position
        for short series, a rank-based screen for long ones; ``"all"``:
        every index 1..n-1; ``"grid:STEP"``: indices STEP, 2*STEP, ...;
        ``"screen"``: the screen; or a nondecreasing list of 0-based
        indices c (a change point there makes ``x[c]`` the first value of
        a segment; an empty list searches nothing).
    column : label or int, optional
        The column of a DataFrame ``x`` to analyse (required for one): its
        label, or its 0-based position when the integer is not a label.
        For several columns call :func:`detect_many`.
    missing : {"refuse", "skip"}, optional
        Missing values (NaN, None, pandas' NA): ``"refuse"`` (default)
        raises ValueError naming the first; ``"skip"`` leaves them out.
        Positions stay those of the input, and segment lengths count the
        values analysed.
    alpha : float, optional
        Selection by a penalty calibrated on change-free data: a series
        with no change gets a change point with probability at most alpha
        (the default selection, alpha 0.05).
    penalty : float or "module", optional
        A fixed per-change penalty on the criterion's scale (about 0.1 to
        0.3 separates noise from change for a few hundred values), or
        ``"module"`` for the selection of the original routine this
        library carries (penalty L (ln n)**2 / (2n), at least one change
        point, its own tie order, max_segments 10 unless given).
    changes : int, optional
        Exactly this many change points, the least-cost ones. Give at most
        one of alpha, penalty and changes.
    min_size : int, optional
        Least observations in a segment (default: the library's choice
        for n).
    max_segments : int, optional
        Cap on the segments searched (default 0: the search grows until the
        selection stops below its cap).
    grid_step : int, optional
        Same as ``candidates="grid:STEP"``.
    threads : int, optional
        Threads to use (default 0: every core).
    independent : bool, optional
        True: the observations are known to be independent, the penalty is
        not adjusted for serial dependence. Or give
        ``dependence="adjust"`` (default) / ``"none"``.
    dependence : str, optional
        See ``independent``.
    ties : str, optional
        ``"random"`` (default; seeded from the data, so the same input
        gives the same answer) or ``"sort"`` (the order in which the
        original routine's exchange sort leaves tied values).
    costs : bool, optional
        Keep the stretch-cost matrix in ``Result.costs`` (it holds
        (ncand+1)**2 doubles, so it is left out by default).
    progress : callable, optional
        Called as ``progress(phase, fraction)`` while the detection runs:
        the phase ("ranking", "screening", "scoring", "searching") and the
        fraction of the whole work done, which never decreases. It runs on
        the calling thread; an exception it raises is raised once the
        detection has returned.
    pen, n_bkps
        Not options of vorbr: other toolkits' names, refused with a
        TypeError that says what to give instead (their penalties are on
        another scale).

    Returns
    -------
    Result
        ``outcome`` ("changes", "no change", "not searched"),
        ``change_points`` (0-based index of the first value of each new
        segment) and ``change_labels`` (their index labels for a Series),
        ``segments`` (start, stop, length, median), ``criterion``,
        ``penalty`` and
        ``penalty_source``, ``dependence_factor``, ``min_size``,
        ``max_segments``, ``cap_reached``, ``candidates``, ``path`` (for
        each number of change points k: cost, change points, penalty
        range) and ``to_frame()``. See :class:`Result`.

    Raises
    ------
    TypeError
        x is not a series of real numbers, or an option has the wrong type.
    ValueError
        A bad value (NaN, infinity, an integer beyond 2**53) or option,
        with the library's message.
    MemoryError
        Working storage could not be obtained.

    Examples
    --------
    >>> import pandas as pd
    >>> nile = pd.read_csv("nile.csv", index_col="year")["flow"]
    >>> r = vorbr.detect(nile)
    >>> r.change_points, r.change_labels     # nile.iloc[:28] is the old regime
    ([28], [1899])
    >>> r.to_frame()[["start", "stop", "length"]].values.tolist()
    [[0, 28, 28], [28, 100, 72]]
    """
    _refuse_foreign(pen, n_bkps)
    series = _inputs.as_series(x, column, missing=missing)
    options, positions = _options(series, candidates, alpha, penalty, changes,
                                  min_size, max_segments, grid_step, threads, independent,
                                  dependence, ties)
    return _call(series, options, positions, bool(costs), progress)


def detect_many(series, candidates=None, *, column=None, workers=None, threads=None, **options):
    """Runs :func:`detect` on many series at once, on the library's threads.

    The series go to the library's batch a chunk at a time, and run in
    parallel without the GIL; the answers are those of separate ``detect``
    calls, in the order of ``series``. (With a ``progress`` function each
    series has a call of its own, in threads of this process.)

    Parameters
    ----------
    series : iterable
        The series (each anything :func:`detect` takes), a mapping from
        names to series, a pandas DataFrame (each numeric column is a
        series; columns of dates, strings or booleans are left out) or a
        2-D array (each row is a series).
    column : list of labels or ints, optional
        For a DataFrame: the columns to analyse (labels, or 0-based
        positions when the integers are not labels); default every
        numeric one.
    candidates, **options
        As for :func:`detect`, the same for every series (a ``progress``
        function is called from the worker threads, for each series).
    workers : int, optional
        Series run at once (default: every core, at most the number of
        series).
    threads : int, optional
        Threads of each detection (default: the cores shared among the
        series that run at once, 1 each when there are as many series as
        cores, so the cores are not oversubscribed; the library's default
        when one series runs at a time).

    Returns
    -------
    list of Result, or dict of Result for a mapping or a DataFrame
        In the order of the input. The first failing series raises its
        error, after the others have finished.
    """
    names = None
    pd = _inputs._pandas()
    if pd is not None and isinstance(series, pd.Series) or \
            isinstance(series, np.ndarray) and series.ndim < 2:
        raise TypeError("detect_many takes many series (a list, a dict, a DataFrame, the rows "
                        "of a 2-D array); for one series call detect")
    if column is not None and not (pd is not None and isinstance(series, pd.DataFrame)):
        raise TypeError(f"column= chooses columns of a pandas DataFrame; series is a "
                        f"{type(series).__name__}")
    if pd is not None and isinstance(series, pd.DataFrame):
        if column is None:
            # A first column that labels the rows (a year, a date) is not a series.
            skip = 0 if _inputs.row_labels(pd, series) is not None else -1
            picked = [_inputs.frame_series(pd, series, i) for i in range(series.shape[1])
                      if i != skip and pd.api.types.is_numeric_dtype(series.dtypes.iloc[i])
                      and not pd.api.types.is_bool_dtype(series.dtypes.iloc[i])]
            if not picked:
                raise ValueError(f"the DataFrame has no numeric column (its columns: "
                                 f"{list(series.columns)!r})")
        else:
            if isinstance(column, (str, bytes)) or not hasattr(column, "__iter__"):
                column = [column]
            picked = []
            for c in column:
                one = _inputs.frame_column(series, c, "series")
                position = None if isinstance(one, pd.DataFrame) else \
                    _inputs.frame_position(series, c)
                picked.append(one if position is None else
                              _inputs.frame_series(pd, series, position))
        names = [p.name for p in picked]
        items = picked
    elif hasattr(series, "keys") and hasattr(series, "__getitem__") and \
            not isinstance(series, np.ndarray):
        names = list(series.keys())
        items = [series[k] for k in names]
    else:
        items = list(series)
    if workers is None:
        workers = os.cpu_count() or 1
    workers = _inputs.c_int("workers", workers)
    if workers < 1:
        raise ValueError(f"workers = {workers} is not positive")
    workers = max(1, min(workers, len(items)))
    if _c.BATCH and items and options.get("progress") is None:
        try:
            _DETECT.bind(None, candidates, threads=threads, **options)
        except TypeError:
            pass  # each series' own call says what is wrong, as detect does
        else:
            return _in_batch(items, names, candidates, workers, threads, options)
    if threads is None and workers > 1:
        threads = 1

    def one(i, x):
        try:
            return detect(x, candidates, threads=threads, **options)
        except (ValueError, TypeError, MemoryError) as e:
            # The message names the series, whichever thread raised it.
            label = repr(names[i]) if names else str(i)
            raise type(e)(f"series {label}: {e}") from e

    with _stopping.Interrupts() as interrupts:
        one = interrupts.share_with(one)
        if workers == 1:
            results = [one(i, x) for i, x in enumerate(items)]
        else:
            # Each worker takes the next series until none is left (a
            # future a series would cost more than a short series' call).
            # The first failure is raised once every series has run (or,
            # after Ctrl-C, has stopped).
            results = [None] * len(items)
            failures = [None] * len(items)
            order = itertools.count()

            def work():
                for i in iter(lambda: next(order), None):
                    if i >= len(items):
                        return
                    try:
                        results[i] = one(i, items[i])
                    except BaseException as e:  # raised in order below
                        failures[i] = e

            with ThreadPoolExecutor(max_workers=workers) as pool:
                for f in [pool.submit(work) for _ in range(workers)]:
                    f.result()
            for e in failures:
                if e is not None:
                    raise e
    return results if names is None else dict(zip(names, results))


_DETECT = inspect.signature(detect)
_FLOAT64 = np.dtype(np.float64)


def _in_batch(items, names, candidates, workers, threads, options):
    """detect_many through the library's batch: the same answers, errors
    and order as a call of detect for each series."""
    def label(i):
        return repr(names[i]) if names else str(i)

    def named(i, e):
        # The message names the series, as each series' own call would.
        if not isinstance(e, (ValueError, TypeError, MemoryError)):
            return e
        out = type(e)(f"series {label(i)}: {e}")
        out.__cause__ = e
        return out

    settings = dict(options)
    missing = settings.pop("missing", "refuse")
    keep_costs = bool(settings.pop("costs", False))
    settings.pop("progress", None)
    try:
        _refuse_foreign(settings.pop("pen", None), settings.pop("n_bkps", None))
    except TypeError as e:
        raise named(0, e) from e
    settings = {k: settings.get(k) for k in ("alpha", "penalty", "changes", "min_size",
                                             "max_segments", "grid_step", "independent",
                                             "dependence", "ties")}
    listed = candidates is not None and not isinstance(candidates, str)
    shared = []  # without a list, every series takes the same options

    plain = missing == "refuse"

    def prepare(i, x):
        try:
            if plain and type(x) is np.ndarray and x.dtype == _FLOAT64 and x.ndim == 1 and \
                    x.flags.c_contiguous:
                series = _inputs.Series(x)  # what as_series makes of it, read in place
            else:
                series = _inputs.as_series(x, None, missing=missing)
            if shared:
                return series, shared[0], None
            o, positions = _options(series, candidates, threads=threads, **settings)
            if not listed:
                shared.append(o)
            return series, o, positions
        except Exception as e:
            raise named(i, e) from e

    def failed(i, status, err, series):
        return named(i, _c.failure(status, err, lambda message: _with_label(message, series)))

    results, failures = _batch.run(items, prepare, failed, workers, keep_costs)
    for e in failures:
        if e is not None:
            raise e
    return results if names is None else dict(zip(names, results))
