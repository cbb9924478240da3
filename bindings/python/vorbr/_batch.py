"""Many series through the library's batch (vorbr_detect_many).

The library runs a chunk of series on its own threads without the GIL,
while this thread reads the next chunk's series in and copies the last
chunk's results out: the binding's own Python work for a series overlaps
the library's work on others instead of adding to it, one series at a
time under the GIL, as it does when each series has a call of its own.
"""

import ctypes
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from . import _library as _c
from . import _stopping
from ._result import from_handle

# Chunks: enough of them that reading the first and copying the last
# out, which overlap nothing, are a small part of the whole; each with
# enough series that every worker takes many (a chunk starts its threads
# and waits for its slowest series), and two read ahead, so that the
# library has the next when this thread falls behind for a moment.
_CHUNKS = 16
_SERIES_A_WORKER = 32
_AHEAD = 2


class _Chunk:
    """Series i of the input for i in `indices`, ready for the library."""

    __slots__ = ("indices", "series", "options", "x", "n", "cand", "ncand", "keep",
                 "handles", "errors", "status")

    def __init__(self):
        self.indices, self.series, self.keep = [], [], []
        self.handles = None


def _ready(chunk, workers):
    """The chunk's arrays for the library; run on the runner thread."""
    count = len(chunk.indices)
    chunk.handles = np.zeros(count, dtype=np.uintp)
    chunk.errors = (_c.Error * max(count, 1))()
    lists = chunk.cand is not None
    x = np.array(chunk.x, dtype=np.uintp)
    n = np.array(chunk.n, dtype=np.uintp)
    cand = np.array(chunk.cand, dtype=np.uintp) if lists else None
    ncand = np.array(chunk.ncand, dtype=np.uintp) if lists else None
    err = _c.Error()
    chunk.status = _c.lib.vorbr_detect_many(
        count, x.ctypes.data, n.ctypes.data, cand.ctypes.data if lists else None,
        ncand.ctypes.data if lists else None, ctypes.addressof(chunk.options), workers,
        chunk.handles.ctypes.data, ctypes.addressof(chunk.errors), ctypes.byref(err))
    if chunk.status not in (_c.VORBR_OK, _c.VORBR_STOPPED):  # the batch's own arguments
        raise _c.failure(chunk.status, err)
    return chunk


def _release(chunk):
    if chunk.handles is not None:
        for h in chunk.handles.tolist():
            if h:
                _c.quick.vorbr_result_free(h)
        chunk.handles = None


def run(items, prepare, failed, workers, keep_costs):
    """Results of the series in items (None where one failed) and the
    exception of each failed series (else None), in the order of items.

    prepare(i, x) gives series i as (Series, Options, positions or None),
    or raises the exception that series fails with; failed(i, status, err,
    series) gives the exception of a series the library failed, from its
    vorbr_error."""
    count = len(items)
    results, failures = [None] * count, [None] * count
    size = max(_SERIES_A_WORKER * workers, -(-count // _CHUNKS))
    with _stopping.Interrupts() as interrupts:
        flag = ctypes.addressof(interrupts.note.flag)

        def gather(first):
            chunk = _Chunk()
            x, n, cand, ncand = [], [], [], []
            lists = False
            for i in range(first, min(first + size, count)):
                try:
                    series, options, positions = prepare(i, items[i])
                except Exception as e:  # raised in order once every series has run
                    failures[i] = e
                    continue
                values = series.values
                chunk.indices.append(i)
                chunk.series.append(series)
                chunk.options = options
                x.append(values.ctypes.data if values.size else 0)
                n.append(values.size)
                if positions is not None:
                    lists = True
                    chunk.keep.append(positions)
                    cand.append(positions.ctypes.data if positions.size else 0)
                    ncand.append(positions.size)
                else:
                    cand.append(0)
                    ncand.append(0)
            chunk.x, chunk.n = x, n
            chunk.cand, chunk.ncand = (cand, ncand) if lists else (None, None)
            if chunk.indices:
                chunk.options.stop = _c.STOP_WHEN_SET
                chunk.options.stop_data = flag
            return chunk

        def copy_out(chunk):
            handles = chunk.handles.tolist()
            for j, i in enumerate(chunk.indices):
                h = handles[j]
                if h:
                    results[i] = from_handle(h, chunk.series[j], keep_costs, chunk.x[j])
                    _c.quick.vorbr_result_free(h)
                    chunk.handles[j] = 0
                else:
                    e = chunk.errors[j]
                    failures[i] = failed(i, e.status, e, chunk.series[j])
            chunk.handles = None

        firsts = list(range(0, count, size))
        queue = []  # (chunk, its run) in order

        def start(k):
            chunk = gather(firsts[k])
            queue.append((chunk, runner.submit(_ready, chunk, workers) if chunk.indices
                          else None))

        with ThreadPoolExecutor(max_workers=1) as runner:
            try:
                for k in range(min(_AHEAD, len(firsts))):
                    start(k)
                for k in range(len(firsts)):
                    if k + _AHEAD < len(firsts):
                        start(k + _AHEAD)  # read while the library runs chunk k
                    chunk, future = queue[0]
                    if future is not None:
                        future.result()
                        if chunk.status == _c.VORBR_STOPPED or interrupts.note.is_set():
                            raise KeyboardInterrupt
                        copy_out(chunk)
                    queue.pop(0)
            finally:
                # However the loop ended, no result is left behind.
                for chunk, future in queue:
                    if future is None or future.cancel():
                        continue
                    try:
                        future.result()
                    except Exception:  # the chunk's own failure: nothing to release
                        pass
                    _release(chunk)
    return results, failures
