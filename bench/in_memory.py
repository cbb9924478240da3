"""The Python package in memory: the default call against one that only
ranks (an empty list of candidates), medians of alternating runs, on noise
with a level shift at 0.4 n and a scale change at 0.7 n. Where the screen's
noise peaks fall sets how long the stretches are, so the series is drawn
several times (seeds 1, 2, ...) and the ratio given for each draw's medians:
the first draw's, and the median, lowest and highest of all.

    python3 bench/in_memory.py [runs] [draws]      # with the package installed
"""

import statistics
import sys
import time

import numpy as np

import vorbr


def draw(n, seed):
    x = np.random.default_rng(seed).standard_normal(n)
    x[int(0.4 * n):] += 1.0
    x[int(0.7 * n):] *= 2.0
    return x


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    draws = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"{draws} draws, medians of {runs} runs each\n")
    print("| n | default call (s), seed 1 | ranks only (s), seed 1 | ratio, seed 1 "
          "| ratio, median of the draws | lowest | highest "
          "| found, seed 1 (0-based; truth 0.4 n, 0.7 n) |")
    print("|---:|---:|---:|---:|---:|---:|---:|---|")
    for n in (10**5, 10**6, 10**7):
        ratios = []
        for seed in range(1, draws + 1):
            x = draw(n, seed)
            whole, ranks = [], []
            for _ in range(runs):
                t = time.perf_counter()
                fit = vorbr.detect(x)
                whole.append(time.perf_counter() - t)
                t = time.perf_counter()
                vorbr.detect(x, candidates=[])
                ranks.append(time.perf_counter() - t)
            a, b = statistics.median(whole), statistics.median(ranks)
            ratios.append(a / b)
            if seed == 1:
                first = (a, b, ", ".join(str(p) for p in fit.change_points))
        print(f"| {n:.0e} | {first[0]:.3f} | {first[1]:.3f} | {ratios[0]:.2f} "
              f"| {statistics.median(ratios):.2f} | {min(ratios):.2f} | {max(ratios):.2f} "
              f"| {first[2]} |")


if __name__ == "__main__":
    main()
