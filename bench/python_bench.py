"""Figures for the Python package: the binding's own cost per call, and how
many series per second one process (detect_many) and a local dask cluster
take, beside plain sequential calls in the same run; then many short
series, interleaved: a loop of single-thread detect calls, detect_many a
Python thread a series (as before the library's batch), detect_many
through the batch, and P processes each taking a share with the same
loop (the ceiling of independent processes, P the cores).

    PYTHONPATH=bindings/python VORBR_LIBRARY=build/src/library/libvorbr.so.0 \\
        python3 bench/python_bench.py [--only binding,many] [--repeats 3] \\
        [--lengths 100,500] [--series 10000] [--no-loop] [--old PACKAGE:LIBRARY]
"""

import argparse
import ctypes
import multiprocessing
import os
import statistics
import subprocess
import sys
import tempfile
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


def _one_by_one(xs):
    """detect_many as it ran before the library's batch: a Python thread a
    series, each series' own call (the binding keeps that way for a
    progress function)."""
    _library.BATCH = False
    try:
        vorbr.detect_many(xs)
    finally:
        _library.BATCH = batch_available


batch_available = _library.BATCH

# Another build's detect_many on the same series, timed inside a child
# process that loads that build's package and library.
_OTHER = """
import sys, time
import numpy as np
import vorbr
xs = list(np.load(sys.argv[1]))
vorbr.detect_many(xs[:50])  # warm
t = time.perf_counter()
vorbr.detect_many(xs)
print(time.perf_counter() - t)
"""


def other_build(path, package, library):
    env = dict(os.environ, PYTHONPATH=package, VORBR_LIBRARY=library)
    out = subprocess.run([sys.executable, "-c", _OTHER, path], env=env, check=True,
                         capture_output=True, text=True)
    return float(out.stdout.split()[-1])


def many(repeats, cells, loop, old=None):
    cores = os.cpu_count() or 1
    print(f"\nMany short series, one default call each; seconds, medians of {repeats} "
          f"interleaved runs; {cores} cores, detect_many with its default workers, "
          f"{cores} processes for the ceiling\n")
    print("| length | series |" + (" loop of detect(threads=1) |" if loop else "") +
          (" detect_many, old build |" if old else "") +
          " detect_many, a thread a series |" + " detect_many, the library's batch | "
          f"{cores} processes (ceiling) |" + (" batch / loop speed-up |" if loop else "") +
          (" old build, of the ceiling |" if old else "") +
          " a thread a series, of the ceiling | batch, of the ceiling |")
    print("|---:|---:|" + ("---:|" if loop else "") + ("---:|" if old else "") + "---:|---:|---:|" +
          ("---:|" if loop else "") + ("---:|" if old else "") + "---:|---:|")
    for n, count in cells:
        xs = fleet(count, n, seed=n)
        runs = {"loop": [], "old": [], "before": [], "batch": [], "pool": []}
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "series.npy")
            np.save(path, np.stack(xs))
            for _ in range(repeats):
                if loop:
                    t = time.perf_counter()
                    for x in xs:
                        vorbr.detect(x, threads=1)
                    runs["loop"].append(time.perf_counter() - t)
                if old:
                    runs["old"].append(other_build(path, *old))
                t = time.perf_counter()
                _one_by_one(xs)
                runs["before"].append(time.perf_counter() - t)
                t = time.perf_counter()
                vorbr.detect_many(xs)
                runs["batch"].append(time.perf_counter() - t)
                runs["pool"].append(processes(xs, cores))
        a, o, b, c, d = (statistics.median(v) if v else float("nan")
                         for v in (runs["loop"], runs["old"], runs["before"], runs["batch"],
                                   runs["pool"]))
        print(f"| {n} | {count} |" + (f" {a:.3f} |" if loop else "") +
              (f" {o:.3f} |" if old else "") +
              f" {b:.3f} | {c:.3f} | {d:.3f} |" + (f" {a / c:.2f} |" if loop else "") +
              (f" {d / o:.2f} |" if old else "") +
              f" {d / b:.2f} | {d / c:.2f} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", default="binding,many",
                        help="comma-separated sections: binding (the binding's cost, "
                             "detect_many and dask at 400), many (short series three ways)")
    parser.add_argument("--repeats", type=int, default=3, help="runs of each cell in 'many'")
    parser.add_argument("--lengths", default=None,
                        help="comma-separated lengths for 'many' (default: "
                             + ",".join(str(n) for n, _ in MANY) + ")")
    parser.add_argument("--series", type=int, default=None,
                        help="series of each length in 'many' (default: a few seconds of "
                             "one core each)")
    parser.add_argument("--no-loop", action="store_true",
                        help="'many' without the loop of single calls (for large counts)")
    parser.add_argument("--old", default=None, metavar="PACKAGE:LIBRARY",
                        help="'many' also times detect_many of another build: its package "
                             "directory and its libvorbr, in a child process")
    args = parser.parse_args()
    sections = set(args.only.split(","))
    cells = MANY
    if args.lengths is not None:
        default = dict(MANY)
        cells = tuple((int(float(n)), default.get(int(float(n)), 300))
                      for n in args.lengths.split(","))
    if args.series is not None:
        cells = tuple((n, args.series) for n, _ in cells)
    if "binding" in sections:
        binding()
    if "many" in sections:
        many(max(1, args.repeats), cells, not args.no_loop,
             args.old.split(":", 1) if args.old else None)


if __name__ == "__main__":
    main()
