"""Figures for the Python package: the binding's own cost per call, and how
many series per second one process (detect_many) and a local dask cluster
take, beside plain sequential calls in the same run; then many short
series three ways, interleaved: a loop of single-thread detect calls,
detect_many, and P processes each taking a share with the same loop (the
ceiling of independent processes, P the cores).

    PYTHONPATH=bindings/python VORBR_LIBRARY=build/src/library/libvorbr.so.0 \\
        python3 bench/python_bench.py [--only binding,many] [--repeats 3]
"""

import argparse
import ctypes
import multiprocessing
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


def binding():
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


def _share(xs, first, step, start):
    start.wait()
    for x in xs[first::step]:
        vorbr.detect(x, threads=1)


def processes(xs, count):
    """Seconds for `count` forked processes, started and waiting, to run
    their shares of xs (a loop of single-thread calls each)."""
    fork = multiprocessing.get_context("fork")
    start = fork.Barrier(count + 1)
    members = [fork.Process(target=_share, args=(xs, i, count, start)) for i in range(count)]
    for m in members:
        m.start()
    start.wait()
    t = time.perf_counter()
    for m in members:
        m.join()
    return time.perf_counter() - t


# Lengths: every position (100, 500), the taper from every position to
# the screen (2000), and the long-series rule (5000); counts to give each
# cell a few seconds of one core.
MANY = ((100, 3000), (500, 300), (2000, 90), (5000, 60))


def many(repeats):
    cores = os.cpu_count() or 1
    print(f"\nMany short series, one default call each; seconds, medians of {repeats} "
          f"interleaved runs; {cores} cores, detect_many with its default workers, "
          f"{cores} processes for the ceiling\n")
    print("| length | series | loop of detect(threads=1) | detect_many | "
          f"{cores} processes (ceiling) | detect_many / loop speed-up | of the ceiling |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for n, count in MANY:
        xs = fleet(count, n, seed=n)
        loop, batch, pool = [], [], []
        for _ in range(repeats):
            t = time.perf_counter()
            for x in xs:
                vorbr.detect(x, threads=1)
            loop.append(time.perf_counter() - t)
            t = time.perf_counter()
            vorbr.detect_many(xs)
            batch.append(time.perf_counter() - t)
            pool.append(processes(xs, cores))
        a, b, c = (statistics.median(v) for v in (loop, batch, pool))
        print(f"| {n} | {count} | {a:.3f} | {b:.3f} | {c:.3f} | {a / b:.2f} | {c / b:.2f} |",
              flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", default="binding,many",
                        help="comma-separated sections: binding (the binding's cost, "
                             "detect_many and dask at 400), many (short series three ways)")
    parser.add_argument("--repeats", type=int, default=3, help="runs of each cell in 'many'")
    args = parser.parse_args()
    sections = set(args.only.split(","))
    if "binding" in sections:
        binding()
    if "many" in sections:
        many(max(1, args.repeats))


if __name__ == "__main__":
    main()
