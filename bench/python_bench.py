"""Figures for the Python package: the binding's own cost per call, and how
many series per second one process (detect_many) and a local dask cluster
take, beside plain sequential calls in the same run.

    PYTHONPATH=bindings/python VORBR_LIBRARY=build/src/library/libvorbr.so.0 \\
        python3 bench/python_bench.py
"""

import ctypes
import os
import statistics
import time

import numpy as np

import vorbr
from vorbr import _inputs, _library


def median_time(f, repeat=5):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def fleet(count, n, seed=1):
    rng = np.random.default_rng(seed)
    return [rng.normal(size=n) + np.where(np.arange(n) >= rng.integers(20, n - 20), 1.5, 0.0)
            for _ in range(count)]


def raw_call(x):
    """vorbr_detect alone, with the library's defaults and one thread."""
    o = _library.new_options()
    o.threads = 1
    handle, err = ctypes.c_void_p(), _library.Error()
    _library.lib.vorbr_detect(x.ctypes.data, x.size, None, 0, ctypes.addressof(o),
                              ctypes.byref(handle), ctypes.byref(err))
    _library.lib.vorbr_result_free(handle.value)


def main():
    print(f"vorbr {vorbr.__version__}, {os.cpu_count()} cores; medians of 5 runs")
    for n in (50, 500):
        xs = fleet(200, n)
        raw = median_time(lambda: [raw_call(x) for x in xs]) / len(xs)
        full = median_time(lambda: [vorbr.detect(x, threads=1) for x in xs]) / len(xs)
        print(f"n = {n}: vorbr_detect alone {raw * 1e6:.0f} us, vorbr.detect {full * 1e6:.0f} us "
              f"per series ({full / raw:.2f}x: the binding adds {(full - raw) * 1e6:.0f} us)")

    big = np.random.default_rng(2).normal(size=10_000_000)
    in_place = median_time(lambda: _inputs.as_doubles(big))
    strided = median_time(lambda: _inputs.as_doubles(big[::2]))
    print(f"10^7 float64 in C order read in place: {in_place * 1e6:.1f} us; "
          f"every other value (5 x 10^6, copied): {strided * 1e3:.1f} ms")

    xs = fleet(240, 400)
    one = median_time(lambda: [vorbr.detect(x, threads=1) for x in xs], 3)
    many = median_time(lambda: vorbr.detect_many(xs), 3)
    print(f"240 series of n = 400: sequential {one:.2f} s, detect_many {many:.2f} s "
          f"({one / many:.1f}x on {os.cpu_count()} cores)")

    try:
        import dask.bag as db
        import distributed

        from vorbr import dask as vorbr_dask
    except ImportError:
        return
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", silence_logs=40) as cluster, \
            distributed.Client(cluster):
        runs = iter(range(8, 100))

        def run():
            # A new partition count gives new task names: nothing computed
            # before is reused.
            bag = db.from_sequence(xs, npartitions=next(runs))
            return vorbr_dask.detect_bag(bag).compute()

        run()  # warm the workers
        spread = median_time(run, 3)
    print(f"the same on a local dask cluster of 2 processes x 1 thread: {spread:.2f} s "
          f"({one / spread:.2f}x sequential)")


if __name__ == "__main__":
    main()
