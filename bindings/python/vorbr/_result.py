"""The answer of one detection, copied out of the library's result so that
it is plain Python data: it outlives the call, pickles (for dask) and
holds no handle."""

import ctypes
import itertools
import math

import numpy as np

from . import _library as _c


class Segment:
    """One segment of the answer.

    Attributes
    ----------
    start, stop : int
        0-based index of the segment's first value and one past its last,
        as in a Python slice: ``x[segment.start:segment.stop]`` (or
        ``x[segment.slice]``) is the segment.
    length : int
        The values analysed in the segment: ``stop - start``, less those
        skipped as missing (``missing="skip"``).
    median : float
        Median of the segment's values (for an even length the midpoint of
        the two middle values, computed without overflow).
    start_label, end_label : object or None
        Index labels of the first and last value when the input was a
        pandas Series, else None.
    """

    __slots__ = ("start", "stop", "length", "median", "start_label", "end_label")

    def __init__(self, start, stop, median, start_label=None, end_label=None, length=None):
        self.start, self.stop, self.median = start, stop, median
        self.length = stop - start if length is None else length
        self.start_label, self.end_label = start_label, end_label

    @property
    def slice(self):
        """The Python slice of the segment's values in the input."""
        return slice(self.start, self.stop)

    def __eq__(self, other):
        return isinstance(other, Segment) and all(
            getattr(self, a) == getattr(other, a) for a in self.__slots__)

    def __repr__(self):
        labels = ""
        if self.start_label is not None:
            labels = f", labels {self.start_label!r}..{self.end_label!r}"
        return (f"Segment(start={self.start}, stop={self.stop}, length={self.length}, "
                f"median={self.median!r}{labels})")

    def __reduce__(self):
        return Segment, (self.start, self.stop, self.median, self.start_label, self.end_label,
                         self.length)


class PathStep:
    """One point of the path over numbers of change points.

    Attributes
    ----------
    k : int
        Number of change points.
    cost : float
        Least total cost of a segmentation with k change points (+inf when
        none has k).
    change_points : list of int
        Its change points (0-based index of the first value of each new
        segment).
    penalty_low, penalty_high : float
        The per-change penalties in [low, high) for which the selection
        picks k (NaN, NaN when no penalty picks k).
    """

    __slots__ = ("k", "cost", "change_points", "penalty_low", "penalty_high")

    def __init__(self, k, cost, change_points, penalty_low, penalty_high):
        self.k, self.cost, self.change_points = k, cost, change_points
        self.penalty_low, self.penalty_high = penalty_low, penalty_high

    def __eq__(self, other):
        return isinstance(other, PathStep) and all(
            _same(getattr(self, a), getattr(other, a)) for a in self.__slots__)

    def __repr__(self):
        return (f"PathStep(k={self.k}, cost={self.cost!r}, change_points={self.change_points}, "
                f"penalty=[{self.penalty_low!r}, {self.penalty_high!r}))")

    def __reduce__(self):
        return PathStep, tuple(getattr(self, a) for a in self.__slots__)


def _same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    return a == b


class Result:
    """The answer of :func:`vorbr.detect`.

    Attributes
    ----------
    outcome : str
        ``"changes"`` (one or more change points), ``"no change"`` (the
        series was searched and no change point is the answer) or
        ``"not searched"`` (no candidate could split the series: n < 2, an
        empty candidate list, or min_size).
    selected : bool
        ``outcome == "changes"``.
    change_points : list of int
        0-based index of the first value of each new segment, in the
        input's positions (values skipped as missing count): change point
        c splits ``x[:c]`` from ``x[c:]``. The command line and the C
        library give c + 1 (1-based).
    change_labels : list or None
        The index labels of the change points (``index[c]``) when the
        input was a pandas Series: a timestamp, a year, ...
    segments : list of Segment
        start, stop, length and median of each segment, with labels.
    criterion : float
        Least total cost of the answer plus the number of change points
        times the penalty, whatever the outcome (for ``penalty="module"``
        the original routine's criterion, ``NO_SELECTION`` when it selects
        nothing).
    penalty : float
        Per-change penalty used (NaN when ``changes=`` fixed the number).
    penalty_source : str
        Where the penalty came from (the calibration, the caller, ...).
    dependence_factor : float
        Factor the penalty was scaled by for serial dependence (1: none).
    autocorrelation : float
        Lag-one rank autocorrelation the factor was estimated from.
    min_size : int
        Least observations in a segment, as used.
    max_segments : int
        Largest number of segments searched.
    cap_reached : bool
        The answer sits at max_segments: a larger cap might give more
        change points.
    candidate_rule : str
        ``"all"``, ``"grid:STEP"``, ``"screen"`` or ``"list"``.
    candidates : numpy.ndarray of int
        The candidate indices the detection scored (0-based, like
        change_points).
    path : list of PathStep
        For k = 0, 1, ... change points: the least cost, its change points
        and the penalty range that selects k.
    n : int
        Number of values analysed.
    skipped : int
        Missing values left out (``missing="skip"``).
    rows : numpy.ndarray or None
        The input index of each value analysed when some were skipped,
        else None.
    series : numpy.ndarray
        The values analysed, as doubles (what :func:`vorbr.plot` draws):
        the caller's own array when it was float64 in C order and nothing
        was skipped, not a copy.
    index : pandas.Index or None
        The Series' index, when the input had one.
    name : object
        The Series' name, when the input had one.
    costs : numpy.ndarray or None
        With ``detect(..., costs=True)``: the (ncand+1) x (ncand+1) matrix
        of stretch costs between boundaries, ``costs[a, b-1]`` for the
        stretch from boundary a to boundary b (boundary 0 before the first
        value, boundary i before value ``candidates[i-1]``).

    Methods
    -------
    to_frame()
        The segments as a pandas DataFrame.
    path_frame()
        The path as a pandas DataFrame.

    ``vorbr.plot(result)`` draws the series, the change points and the
    segment medians.
    """

    __slots__ = ("outcome", "change_points", "change_labels", "segments", "criterion",
                 "penalty", "penalty_source", "dependence_factor", "autocorrelation",
                 "min_size", "max_segments", "cap_reached", "candidate_rule", "candidates",
                 "path", "n", "skipped", "rows", "series", "index", "name", "costs")

    @property
    def selected(self):
        return self.outcome == "changes"

    def to_frame(self):
        """The segments as a pandas DataFrame: start, stop, length, median,
        and start_label, end_label when the input had an index."""
        import pandas as pd

        columns = {
            "start": [s.start for s in self.segments],
            "stop": [s.stop for s in self.segments],
            "length": [s.length for s in self.segments],
            "median": [s.median for s in self.segments],
        }
        if self.index is not None:
            columns["start_label"] = [s.start_label for s in self.segments]
            columns["end_label"] = [s.end_label for s in self.segments]
        frame = pd.DataFrame(columns)
        frame.index = pd.RangeIndex(len(self.segments), name="segment")
        return frame

    def path_frame(self):
        """The path as a pandas DataFrame: k, cost, change_points,
        penalty_low, penalty_high."""
        import pandas as pd

        return pd.DataFrame({
            "k": [p.k for p in self.path],
            "cost": [p.cost for p in self.path],
            "change_points": [p.change_points for p in self.path],
            "penalty_low": [p.penalty_low for p in self.path],
            "penalty_high": [p.penalty_high for p in self.path],
        })

    def __getstate__(self):
        return {a: getattr(self, a) for a in self.__slots__}

    def __setstate__(self, state):
        for a, v in state.items():
            object.__setattr__(self, a, v)

    def __eq__(self, other):
        """Same answer, bit for bit (the stored series and index included)."""
        if not isinstance(other, Result):
            return NotImplemented
        for a in self.__slots__:
            u, v = getattr(self, a), getattr(other, a)
            if isinstance(u, np.ndarray) or isinstance(v, np.ndarray):
                if not (isinstance(u, np.ndarray) and isinstance(v, np.ndarray)
                        and u.shape == v.shape and u.tobytes() == v.tobytes()):
                    return False
            elif a == "index":
                if (u is None) != (v is None) or u is not None and not u.equals(v):
                    return False
            elif not _same(u, v):
                return False
        return True

    __hash__ = None

    def __repr__(self):
        def shown(values, limit=8):
            text = ", ".join(map(repr, values[:limit]))
            return f"[{text}, ... ({len(values) - limit} more)]" if len(values) > limit \
                else f"[{text}]"

        head = {"changes": f"{len(self.change_points)} change point"
                           f"{'' if len(self.change_points) == 1 else 's'}",
                "no change": "no change point",
                "not searched": "not searched (no candidate can split the series)"}
        lines = [f"<vorbr.Result: {head.get(self.outcome, self.outcome)}, n = {self.n}"
                 + (f" ({self.skipped} missing skipped)" if self.skipped else "")]
        if self.change_points:
            lines.append(f"  change points: {shown(self.change_points)} (0-based: x[:c] "
                         "ends a segment)")
            if self.change_labels is not None:
                lines.append(f"  labels: {shown(self.change_labels)}")
        penalty = "none" if math.isnan(self.penalty) else f"{self.penalty:.6g}"
        lines.append(f"  penalty: {penalty}" +
                     (f" ({self.penalty_source})" if self.penalty_source else ""))
        lines.append(f"  criterion: {self.criterion:.6g}; dependence factor "
                     f"{self.dependence_factor:.4g}; {len(self.segments)} segment"
                     f"{'' if len(self.segments) == 1 else 's'} (.to_frame())>")
        return "\n".join(lines)


_INT, _DOUBLE = ctypes.c_int, ctypes.c_double
_PATH_AT_ONCE = hasattr(_c.quick, "vorbr_result_path_arrays")
_TEXT = {}  # the library's few texts (rules, sources), decoded once each
_OUTCOMES = {}  # the library's name of each outcome


def _ints(address, count):
    """count C ints at address (NULL or 0: none) as a list."""
    return (_INT * count).from_address(address)[:] if count and address else []


def _text(raw):
    if raw is None:
        return ""
    text = _TEXT.get(raw)
    if text is None:
        text = _TEXT[raw] = raw.decode()
    return text


def _medians(x, address, points, count):
    """The library's median of each segment the change points (count C
    ints at address) cut x into (what every interface reports), as floats."""
    out = (_DOUBLE * (count + 1))()
    err = _c.Error()
    # Short series keep the GIL (a pass over them is quicker than handing
    # it over); long ones let other threads run meanwhile.
    lib = _c.quick if x.size <= 65536 else _c.lib
    status = lib.vorbr_segment_medians(x.ctypes.data if address is None else address, x.size,
                                       points, count, out, ctypes.byref(err))
    if status != _c.VORBR_OK:
        raise _c.failure(status, err)
    return out[:]


def segment_medians(x, points):
    """The library's median of each segment the change points (positions,
    as the library counts them) cut x into, as floats."""
    cps = (_INT * len(points))(*points)
    return _medians(x, None, cps if points else None, len(points))


def _path(lib, handle, steps):
    """The path's costs and penalty ranges, one list each, the change
    points of every step one after another (library positions), and how
    many each step holds; read at once where the library can."""
    if _PATH_AT_ONCE:
        cost, low, high = (_DOUBLE * steps)(), (_DOUBLE * steps)(), (_DOUBLE * steps)()
        # Room for every step's change points (a call to size it costs
        # more than the room on a short path).
        total = steps * (steps - 1) // 2 if steps <= 64 else \
            lib.vorbr_result_path_arrays(handle, None, None, None, None)
        points = (_INT * max(total, 1))()
        total = lib.vorbr_result_path_arrays(handle, cost, low, high, points)
        cost = cost[:]
        held = [k if k and not math.isinf(c) else 0 for k, c in enumerate(cost)]
        if sum(held) == total:
            return cost, low[:], high[:], points[:total], held
    each = [_ints(lib.vorbr_result_path_change_points(handle, k), k) for k in range(steps)]
    return ([lib.vorbr_result_path_cost(handle, k) for k in range(steps)],
            [lib.vorbr_result_path_penalty_low(handle, k) for k in range(steps)],
            [lib.vorbr_result_path_penalty_high(handle, k) for k in range(steps)],
            list(itertools.chain.from_iterable(each)), [len(e) for e in each])


def from_handle(handle, series, keep_costs, address=None):
    """A Result from a library result (the caller frees the handle). The
    library's positions (1-based, counting the values analysed) become
    0-based indices into the input. address: where series.values starts,
    when the caller knows it."""
    lib = _c.quick
    r = Result.__new__(Result)
    set_ = object.__setattr__
    x, index, rows = series.values, series.index, series.rows
    size = x.size

    if rows is None:  # nothing skipped: positions p, 1..n+1, are indices p - 1
        def shifted(ps):
            return [p - 1 for p in ps]

        def row(i):
            return i
    else:
        row = series.row

        def shifted(ps):
            return [row(p - 1) if p <= size else series.length for p in ps]

    outcome = lib.vorbr_result_outcome(handle)
    name = _OUTCOMES.get(outcome)
    if name is None:
        name = _OUTCOMES[outcome] = lib.vorbr_outcome_name(outcome).decode()
    set_(r, "outcome", name)
    count = lib.vorbr_result_change_count(handle)
    address_of_points = lib.vorbr_result_change_points(handle)
    points = _ints(address_of_points, count)
    change_points = shifted(points)
    set_(r, "change_points", change_points)
    set_(r, "change_labels", None if index is None else [index[c] for c in change_points])
    medians = _medians(x, address, address_of_points if count else None, count)
    segments = []
    for s, e, median in zip([1] + points, [p - 1 for p in points] + [size], medians):
        start, end = row(s - 1), row(e - 1)
        labels = (None, None) if index is None else (index[start], index[end])
        segments.append(Segment(start, end + 1, median, *labels, length=e - s + 1))
    set_(r, "segments", segments)
    set_(r, "criterion", lib.vorbr_result_criterion(handle))
    set_(r, "penalty", lib.vorbr_result_penalty(handle))
    set_(r, "penalty_source", _text(lib.vorbr_result_penalty_source(handle)))
    set_(r, "dependence_factor", lib.vorbr_result_dependence_factor(handle))
    set_(r, "autocorrelation", lib.vorbr_result_autocorrelation(handle))
    set_(r, "min_size", lib.vorbr_result_min_size(handle))
    set_(r, "max_segments", lib.vorbr_result_max_segments(handle))
    set_(r, "cap_reached", bool(lib.vorbr_result_cap_reached(handle)))
    set_(r, "candidate_rule", _text(lib.vorbr_result_candidate_rule(handle)))
    count = lib.vorbr_result_candidate_count(handle)
    if count:
        cands = np.frombuffer((_INT * count).from_address(lib.vorbr_result_candidates(handle)),
                              dtype=np.intc)
        cands = (cands - 1 if rows is None else
                 np.append(rows, series.length)[cands - 1]).astype(np.intc, copy=False)
    else:
        cands = np.empty(0, dtype=np.intc)
    set_(r, "candidates", cands)
    steps = lib.vorbr_result_path_length(handle)
    path = []
    if steps:
        cost, low, high, points, held = _path(lib, handle, steps)
        points, end = shifted(points), 0
        for k in range(steps):
            path.append(PathStep(k, cost[k], points[end:end + held[k]], low[k], high[k]))
            end += held[k]
    set_(r, "path", path)
    set_(r, "n", int(size))
    set_(r, "skipped", series.length - int(size))
    set_(r, "rows", rows)
    set_(r, "series", x)
    set_(r, "index", index)
    set_(r, "name", series.name)
    costs = None
    if keep_costs:
        side = lib.vorbr_result_boundary_count(handle) - 1
        data = lib.vorbr_result_costs(handle)
        if side > 0 and data:
            costs = np.frombuffer((_DOUBLE * (side * side)).from_address(data)).copy().reshape(
                side, side, order="F")
        else:
            costs = np.zeros((max(side, 0), max(side, 0)))
    set_(r, "costs", costs)
    return r
