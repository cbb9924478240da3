"""Turns what users pass (arrays, buffers, sequences, pandas objects) into
the contiguous doubles and C ints the library reads, copying only when the
layout or the type requires it, and refusing what is not a series of real
numbers with a message that names the culprit."""

import numbers
import operator
import sys
from collections.abc import Mapping, Set

import numpy as np

_INT_MIN, _INT_MAX = -(2 ** 31), 2 ** 31 - 1
_EXACT_INT = 2 ** 53  # every integer of at most this magnitude is a double


class Series:
    """A series ready for the library: values (1-D C-contiguous float64),
    index (the pandas index of a Series, else None), name, and rows: the
    0-based input position of each value when missing ones were skipped
    (None when every input value is one of the values)."""

    __slots__ = ("values", "index", "name", "rows", "length")

    def __init__(self, values, index=None, name=None):
        self.values, self.index, self.name = values, index, name
        self.rows, self.length = None, int(values.size)

    def row(self, i):
        """The input position of value i."""
        return i if self.rows is None else int(self.rows[i])


MISSING = ("refuse", "skip")


def skip_missing(series, missing, what="x"):
    """Applies the missing-value rule: "refuse" leaves NaN for the library
    to refuse by position; "skip" drops NaN and keeps the input positions
    of the values that stay."""
    if not isinstance(missing, str) or missing not in MISSING:
        raise ValueError(f"missing = {missing!r}: expected 'refuse' or 'skip'")
    if missing == "refuse":
        return series
    gaps = np.isnan(series.values)
    if gaps.any():
        rows = np.flatnonzero(~gaps)
        if rows.size == 0:
            raise ValueError(f"every value of {what} is missing ({gaps.size} skipped)")
        series.values = np.ascontiguousarray(series.values[rows])
        series.rows = rows
    return series


def _time_index(pd, index):
    return isinstance(index, (pd.DatetimeIndex, pd.PeriodIndex, pd.TimedeltaIndex))


def check_time_order(pd, s, what):
    """A Series indexed by time is analysed in the order of its values, so
    an index that goes back in time (newest first, shuffled) is refused."""
    index = s.index
    if not _time_index(pd, index) or index.is_monotonic_increasing:
        return
    keys = index.asi8 if hasattr(index, "asi8") else np.asarray(index)
    back = np.flatnonzero(keys[1:] < keys[:-1])
    at = int(back[0]) + 1 if back.size else 0
    raise ValueError(f"the index of {what} is not in time order: {index[at]!r} at position {at} "
                     f"comes before {index[at - 1]!r} above it, and the series is analysed in "
                     f"the order of its values; sort it first ({what}.sort_index())")


def _pandas():
    """pandas if it has been imported (nothing a user passes is a pandas
    object otherwise), else None."""
    return sys.modules.get("pandas")


def as_series(x, column=None, what="x", missing="refuse"):
    """Series from x; `column` picks the column of a DataFrame; `missing`
    is the rule for NaN, None and pandas' NA."""
    pd = _pandas()
    allow_none = missing == "skip"
    if pd is not None and isinstance(x, pd.DataFrame):
        series = _from_frame(pd, x, column, what)
    elif column is not None:
        raise TypeError(f"column={column!r} applies to a pandas DataFrame; "
                        f"{what} is a {type(x).__name__}")
    elif pd is not None and isinstance(x, pd.Series):
        series = _from_pandas_series(pd, x, what)
    else:
        series = Series(as_doubles(x, what, allow_none))
    return skip_missing(series, missing, what)


def frame_column(frame, column, what="x"):
    """The column of a DataFrame: by its label, or by its 0-based position
    when the integer is not a label."""
    columns = list(frame.columns)
    if isinstance(column, (list, tuple, set, np.ndarray)) or hasattr(column, "__array__"):
        raise ValueError(f"column={column!r}: detect analyses one column; for several, call "
                         f"vorbr.detect_many({what}, column={list(column)!r}), one answer each")
    try:
        hash(column)
    except TypeError:
        raise TypeError(f"column={column!r} is not a column label") from None
    if column in frame.columns:
        return frame[column]
    if isinstance(column, (int, np.integer)) and not isinstance(column, (bool, np.bool_)):
        if -len(columns) <= column < len(columns):
            return frame.iloc[:, int(column)]
        raise ValueError(f"column={column!r} is neither a column of {what} nor a position "
                         f"in 0..{len(columns) - 1}; its columns are {columns!r}")
    raise ValueError(f"column={column!r} is not a column of {what}; its columns are {columns!r}")


def _plain_numbers(pd, dtype):
    return pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype)


def row_labels(pd, frame):
    """The first column of a DataFrame when it labels the rows, as the
    command line reads a file: numbers or times that increase strictly (a
    year, an index, a date), followed by a numeric column, in a frame whose
    own index is the default 0..n-1. Else None."""
    if frame.shape[1] < 2 or frame.shape[0] < 2 or not isinstance(frame.index, pd.RangeIndex) \
            or not frame.index.equals(pd.RangeIndex(frame.shape[0])):
        return None
    first = frame.iloc[:, 0]
    dtype = first.dtype
    if not (_plain_numbers(pd, dtype) or pd.api.types.is_datetime64_any_dtype(dtype)):
        return None
    if first.isna().any() or not (first.is_monotonic_increasing and first.is_unique):
        return None
    if not any(_plain_numbers(pd, frame.dtypes.iloc[i]) for i in range(1, frame.shape[1])):
        return None
    return first


def frame_series(pd, frame, position):
    """Column `position` of a DataFrame, labelled by row_labels when they
    apply and the column is not the labels themselves."""
    picked = frame.iloc[:, position]
    labels = row_labels(pd, frame) if position != 0 else None
    if labels is not None:
        picked = picked.set_axis(pd.Index(labels.to_numpy(), name=labels.name))
    return picked


def _from_frame(pd, frame, column, what):
    if column is None:
        raise ValueError(f"{what} is a DataFrame with columns {list(frame.columns)!r}: "
                         "choose the series with column=NAME, or call vorbr.detect_many("
                         f"{what}) for one answer per column")
    picked = frame_column(frame, column, what)
    if isinstance(picked, pd.DataFrame):
        raise ValueError(f"column={column!r} names {picked.shape[1]} columns of {what}")
    position = frame_position(frame, column)
    if position is not None:
        picked = frame_series(pd, frame, position)
    return _from_pandas_series(pd, picked, what)


def frame_position(frame, column):
    """The 0-based position of the one column frame_column picks, or None
    when the label names several."""
    if column in frame.columns:
        where = frame.columns.get_loc(column)
        return where if isinstance(where, (int, np.integer)) else None
    return int(column) % frame.shape[1]


def _from_pandas_series(pd, s, what):
    dtype = s.dtype
    if pd.api.types.is_bool_dtype(dtype):
        raise TypeError(f"{what} holds booleans ({dtype}), not numbers")
    if isinstance(dtype, pd.api.extensions.ExtensionDtype) and \
            pd.api.types.is_numeric_dtype(dtype):
        # Nullable integers and floats: a missing value becomes NaN, which
        # the library refuses by position.
        plain = getattr(dtype, "numpy_dtype", None)
        if s.isna().any() or plain is None:
            values = s.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            values = s.to_numpy(dtype=plain)
    else:
        values = s.to_numpy()
    check_time_order(pd, s, what)
    return Series(as_doubles(values, what, True), s.index, s.name)


def as_doubles(x, what="x", allow_none=False):
    """x as a 1-D C-contiguous float64 array; x itself when it is one.
    allow_none: None is a missing value (NaN), else refused."""
    if x is None:
        raise TypeError(f"{what} is None, not a series of numbers")
    if isinstance(x, (str, bytes, bytearray)):
        raise TypeError(f"{what} is a {type(x).__name__}, not a series of numbers")
    if isinstance(x, np.ma.MaskedArray):
        # A masked entry is a missing value, under the missing= rule like a
        # NaN (np.asarray would drop the mask and keep the value behind it).
        out = _from_array(np.ma.getdata(x), what, allow_none=allow_none)
        mask = np.ma.getmaskarray(x)
        if mask.any():
            out = out.copy()
            out[mask] = np.nan
        return out
    if isinstance(x, np.ndarray):
        return _from_array(x, what, allow_none=allow_none)
    if isinstance(x, memoryview) or _has_buffer(x):
        view = memoryview(x)
        try:
            a = np.asarray(view)
        except (TypeError, ValueError, NotImplementedError) as e:
            raise TypeError(f"{what} is a buffer of format {view.format!r} that is not a "
                            f"real number type ({e})") from None
        return _from_array(a, what, f"a buffer of format {view.format!r}")
    if hasattr(x, "__array__") and not isinstance(x, (Mapping, Set)):
        # Array-likes (xarray, a pandas Index, ...) give their values as one array.
        return _from_array(np.asarray(x), what)
    if isinstance(x, (Mapping, Set)):
        raise TypeError(f"{what} is a {type(x).__name__}; a series needs an order "
                        "(a sequence, an array or a pandas Series)")
    if isinstance(x, (numbers.Number, np.generic)):
        raise TypeError(f"{what} = {x!r} is a single value, not a series")
    try:
        items = list(x)
    except TypeError:
        raise TypeError(f"{what} is a {type(x).__name__}, not a series of numbers") from None
    return _from_list(items, what, allow_none)


def _has_buffer(x):
    try:
        memoryview(x)
    except TypeError:
        return False
    return True


def _from_array(a, what, described=None, allow_none=False):
    described = described or f"an array of dtype {a.dtype}"
    if a.ndim != 1:
        if a.ndim == 0:
            raise TypeError(f"{what} is a single value ({described}), not a series")
        raise ValueError(f"{what} must be one-dimensional, got shape {a.shape}")
    kind = a.dtype.kind
    if kind == "b":
        raise TypeError(f"{what} holds booleans ({described}), not numbers")
    if kind == "O":
        return _from_list(a.tolist(), what, allow_none)
    if kind not in "iuf":
        raise TypeError(f"{what} is {described}, not a real number type")
    out = np.ascontiguousarray(a, dtype=np.float64)  # the same array for native float64
    if kind in "iu" and a.dtype.itemsize >= 8 or kind == "f" and a.dtype.itemsize > 8:
        _check_exact(a, out, what)
    return out


def _check_exact(a, doubles, what):
    """Refuses values a double cannot hold exactly (64-bit integers beyond
    2**53, long doubles with more digits): rounding them would merge or
    reorder values silently, and the method works on their order."""
    if a.dtype.kind in "iu":
        big = np.flatnonzero((a > _EXACT_INT) | (a < -_EXACT_INT) if a.dtype.kind == "i"
                             else a > _EXACT_INT)
        bad = [i for i in big.tolist() if int(doubles[i]) != int(a[i])]
    else:
        bad = np.flatnonzero(doubles.astype(a.dtype) != a).tolist()
        bad = [i for i in bad if not np.isnan(a[i])]
    if bad:
        i = bad[0]
        raise ValueError(f"{what}[{i}] = {a[i]!r} cannot be held exactly by a double "
                         f"(integers beyond 2**53 lose digits); convert {what} to float64 "
                         "first if rounding is acceptable")


def _from_list(items, what, allow_none=False):
    kinds = set(map(type, items))
    if kinds <= {float}:
        return np.array(items, dtype=np.float64)
    if kinds <= {float, int}:
        for i, v in enumerate(items):
            if type(v) is int and not -_EXACT_INT <= v <= _EXACT_INT and _as_float(v, what, i) != v:
                _inexact(what, i, v)
        return np.array([float(v) for v in items] if int in kinds else items, dtype=np.float64)
    out = np.empty(len(items), dtype=np.float64)
    for i, v in enumerate(items):
        out[i] = np.nan if v is None and allow_none else _number(v, what, i)
    return out


def _shown(v):
    """An integer for a message: a 400-digit one by its first digits and length."""
    text = str(v)
    return text if len(text) <= 24 else f"{text[:12]}... ({len(text.lstrip('-'))} digits)"


def _as_float(v, what, i=None):
    """float(v), or a ValueError naming the position (or option) of an
    integer beyond the range of a double."""
    try:
        return float(v)
    except OverflowError:
        where = what if i is None else f"{what}[{i}]"
        raise ValueError(f"{where} = {_shown(v)} is beyond the range of a double "
                         f"(about 1.8e308)") from None


def _inexact(what, i, v):
    raise ValueError(f"{what}[{i}] = {v} cannot be held exactly by a double (integers beyond "
                     f"2**53 lose digits); convert it to float first if rounding is acceptable")


def _number(v, what, i):
    if isinstance(v, (bool, np.bool_)):
        raise TypeError(f"{what}[{i}] = {v!r} is a boolean, not a number")
    if v is None:
        raise TypeError(f"{what}[{i}] is None, not a number (give missing='skip' to skip "
                        "missing values)")
    if isinstance(v, numbers.Integral):
        v = int(v)
        if not -_EXACT_INT <= v <= _EXACT_INT and _as_float(v, what, i) != v:
            _inexact(what, i, v)
        return float(v)
    if isinstance(v, numbers.Real):
        return float(v)
    raise TypeError(f"{what}[{i}] = {v!r} is not a number")


def c_int(name, value, beyond_int="is too large"):
    """value as a Python int that fits a C int, or the error naming it.
    Booleans are refused: True is not a count."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} = {value!r} is a boolean, not an integer")
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} = {value!r} is not an integer") from None
    if not _INT_MIN <= value <= _INT_MAX:
        raise ValueError(f"{name} = {value} {beyond_int}")
    return value


def real(name, value):
    """value as a float, refusing booleans, strings and None."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} = {value!r} is not a real number")
    return _as_float(value, name)


def as_positions(values, n, what="candidates"):
    """A candidate list as a C-contiguous array of C ints (0-based indices
    0..n; the library checks the order)."""
    beyond = f"is outside 0..{n}"
    if isinstance(values, (str, bytes, bytearray)) or values is None:
        raise TypeError(f"{what} = {values!r} is not a list of positions")
    if isinstance(values, np.ndarray):
        if values.ndim != 1:
            raise ValueError(f"{what} must be one-dimensional, got shape {values.shape}")
        kind = values.dtype.kind
        if kind == "b":
            raise TypeError(f"{what} hold booleans ({values.dtype}), not positions")
        if kind == "O":
            values = values.tolist()
        elif kind not in "iu":
            raise TypeError(f"{what} have dtype {values.dtype}, not an integer type")
        else:
            outside = np.flatnonzero((values < _INT_MIN) | (values > _INT_MAX)
                                     if kind == "i" else values > _INT_MAX)
            if outside.size:
                i = int(outside[0])
                raise ValueError(f"{what}[{i}] = {values[i]} {beyond}")
            return np.ascontiguousarray(values, dtype=np.intc)
    try:
        items = list(values)
    except TypeError:
        raise TypeError(f"{what} is a {type(values).__name__}, not a list of positions") \
            from None
    return np.array([c_int(f"{what}[{i}]", v, beyond) for i, v in enumerate(items)],
                    dtype=np.intc)
