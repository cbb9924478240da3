"""The Python package in memory: the default call against one that only
ranks (an empty list of candidates), medians of alternating runs, on noise
with a level shift at 0.4 n and a scale change at 0.7 n.

    python3 bench/in_memory.py [runs]      # with the package installed
"""

import statistics
import sys
import time

import numpy as np

import vorbr


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    print("| n | default call (s) | ranks only (s) | ratio | found |")
    print("|---:|---:|---:|---:|---|")
    for n in (10**5, 10**6, 10**7):
        rng = np.random.default_rng(1)
        x = rng.standard_normal(n)
        x[int(0.4 * n):] += 1.0
        x[int(0.7 * n):] *= 2.0
        whole, ranks = [], []
        for _ in range(runs):
            t = time.perf_counter()
            fit = vorbr.detect(x)
            whole.append(time.perf_counter() - t)
            t = time.perf_counter()
            vorbr.detect(x, candidates=[])
            ranks.append(time.perf_counter() - t)
        a, b = statistics.median(whole), statistics.median(ranks)
        found = ", ".join(str(p) for p in fit.change_points)
        print(f"| {n:.0e} | {a:.3f} | {b:.3f} | {a / b:.2f} | {found} |")


if __name__ == "__main__":
    main()
