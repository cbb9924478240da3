"""Distribution-free change-point detection (ctypes over libvorbr).

    >>> import vorbr
    >>> x = [(i * 37 % 11) / 10 + (4 if i >= 50 else 0) for i in range(100)]
    >>> vorbr.detect(x, max_segments=4).change_points  # observation 51 starts a segment
    [51]

Positions are 1-based observation numbers, as in the C library: a candidate
or change point p means "observation p is the first of a new segment".
Bad input raises ValueError (or TypeError for values that are not numbers)
with the library's message; storage that cannot be obtained raises
MemoryError.
"""

import array
import ctypes
import operator

from . import _library as _c

__all__ = ["detect", "Result", "every_position", "regular_grid", "NO_SELECTION", "__version__"]

NO_SELECTION = 10000000.0
__version__ = _c.lib.vorbr_version().decode()

_INT_MIN, _INT_MAX = -(2 ** 31), 2 ** 31 - 1

try:
    import numpy as _np
except ImportError:  # numpy is optional
    _np = None


class Result:
    """Outcome of one detection.

    selected       whether a segmentation was selected
    change_points  1-based first observation of each new segment
    criterion      criterion of the selection, NO_SELECTION when none
    candidates     the candidate list used
    cost(a, b)     cost of the stretch from boundary a to boundary b,
                   0 <= a < b < boundary_count (boundary 0 is before the
                   first observation, boundary i before candidates[i-1])
    """

    __slots__ = ("selected", "change_points", "criterion", "candidates", "boundary_count",
                 "_handle", "_free")

    def __init__(self, handle, candidates):
        lib = _c.lib
        self._handle = handle
        self._free = lib.vorbr_result_free
        self.selected = bool(lib.vorbr_result_selected(handle))
        count = lib.vorbr_result_change_count(handle)
        points = lib.vorbr_result_change_points(handle)
        self.change_points = [points[i] for i in range(count)]
        self.criterion = lib.vorbr_result_criterion(handle)
        self.candidates = candidates
        self.boundary_count = lib.vorbr_result_boundary_count(handle)

    def cost(self, a, b):
        a, b = operator.index(a), operator.index(b)
        if not 0 <= a < b < self.boundary_count:
            raise IndexError(f"cost({a}, {b}) needs 0 <= a < b < {self.boundary_count}")
        return _c.lib.vorbr_result_cost(self._handle, a, b)

    def costs(self):
        """The (ncand+1) x (ncand+1) cost matrix, column-major, as array('d')."""
        side = self.boundary_count - 1
        data = _c.lib.vorbr_result_costs(self._handle)
        return array.array("d", ctypes.string_at(data, side * side * 8))

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._free(handle)

    def __repr__(self):
        return (f"Result(selected={self.selected}, change_points={self.change_points}, "
                f"criterion={self.criterion!r})")


def _doubles(x):
    """(pointer, length, keep-alive) for x without copying where the layout allows."""
    if _np is not None and isinstance(x, _np.ndarray):
        if x.ndim != 1:
            raise ValueError(f"x must be one-dimensional, got shape {x.shape}")
        if x.dtype.kind not in "biuf":
            raise TypeError(f"x has dtype {x.dtype}, not a real number type")
        a = _np.ascontiguousarray(x, dtype=_np.float64)  # no copy for float64 C-order data
        return a.ctypes.data, a.shape[0], a
    try:
        view = memoryview(x)
    except TypeError:
        view = None
    if view is not None:
        if view.ndim != 1 or view.format not in ("d", "@d", "=d", "<d") or view.itemsize != 8:
            raise TypeError(f"x is a buffer of format {view.format!r} and {view.ndim} dimension(s);"
                            " expected one dimension of doubles ('d')")
        n = view.shape[0]
        if n == 0:
            return None, 0, view
        if not view.c_contiguous:
            view = memoryview(array.array("d", view))
        if view.readonly:
            buf = (ctypes.c_double * n).from_buffer_copy(view)
        else:
            buf = (ctypes.c_double * n).from_buffer(view)
        return ctypes.addressof(buf), n, (buf, view)
    try:
        a = array.array("d", x)
    except TypeError:
        for i, v in enumerate(x):
            try:
                float(v)
            except (TypeError, ValueError):
                raise TypeError(f"x[{i}] = {v!r} is not a number") from None
        raise
    if len(a) == 0:
        return None, 0, a
    address, n = a.buffer_info()
    return address, n, a


def _ints(values, n):
    """(pointer, length, keep-alive, as list) for a candidate list."""
    if _np is not None and isinstance(values, _np.ndarray):
        if values.ndim != 1:
            raise ValueError(f"candidates must be one-dimensional, got shape {values.shape}")
        if values.dtype.kind not in "biu":
            raise TypeError(f"candidates have dtype {values.dtype}, not an integer type")
        values = values.tolist()
    a = array.array("i")
    for i, v in enumerate(values):
        a.append(_int_argument(f"candidates[{i}]", v, f"is outside 1..{n + 1}"))
    if len(a) == 0:
        return None, 0, a, []
    address, count = a.buffer_info()
    return address, count, a, a.tolist()


def _int_argument(name, value, beyond_int="is too large"):
    """value as a Python int that fits a C int, or the error naming it."""
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} = {value!r} is not an integer") from None
    if not _INT_MIN <= value <= _INT_MAX:
        raise ValueError(f"{name} = {value} {beyond_int}")
    return value


def every_position(n):
    """Every position 2..n."""
    n = operator.index(n)
    if not 0 <= n <= _INT_MAX:
        raise ValueError(f"n = {n} is outside 0..{_INT_MAX}")
    return list(range(2, n + 1))


def regular_grid(n, step):
    """Positions step+1, 2*step+1, ... up to n."""
    n, step = operator.index(n), operator.index(step)
    if not 0 <= n <= _INT_MAX:
        raise ValueError(f"n = {n} is outside 0..{_INT_MAX}")
    if step < 1:
        raise ValueError(f"step = {step} is not positive")
    return list(range(step + 1, n + 1, step))


def detect(x, candidates=None, max_segments=10, threads=1):
    """Detects change points in x (a list, a buffer of doubles or a numpy
    array) among candidates (1-based positions, nondecreasing; None means
    every position 2..n). threads=0 uses every core; results do not
    depend on the thread count."""
    lib = _c.lib
    options = _c.Options(_int_argument("max_segments", max_segments),
                         _int_argument("threads", threads))
    xp, n, x_alive = _doubles(x)
    if candidates is None:
        count = lib.vorbr_candidates_all(n, None, 0)
        buf = (ctypes.c_int * count)()
        lib.vorbr_candidates_all(n, buf, count)
        cp, ncand, c_alive, used = (ctypes.addressof(buf) if count else None), count, buf, None
    else:
        cp, ncand, c_alive, used = _ints(candidates, n)
    handle = ctypes.c_void_p()
    err = _c.Error()
    status = lib.vorbr_detect(xp, n, cp, ncand, ctypes.byref(options), ctypes.byref(handle),
                              ctypes.byref(err))
    del x_alive
    if status != _c.VORBR_OK:
        message = err.message.decode(errors="replace")
        if status == _c.VORBR_OUT_OF_MEMORY:
            raise MemoryError(message)
        raise ValueError(message)
    if used is None:
        used = list(c_alive)
    return Result(handle.value, used)
