"""Shared fixtures: the golden cases, the Nile flows, the command line.

Outside a source checkout (an installed package, an sdist) the golden
cases and the command line may be absent; their tests skip. VORBR_TEST_DATA
and VORBR_DETECT point at them explicitly (ctest and CI set both)."""

import csv
import os

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def step_series(n=100, at=51):
    """A level shift of 4 at observation `at` over a small repeating pattern."""
    return [((i * 37) % 11) / 10.0 + (4.0 if i + 1 >= at else 0.0) for i in range(n)]


def assert_same_answer(a, b):
    """The same answer, bit for bit, however the candidates were named and
    whatever the labels."""
    assert [(s.start, s.stop, s.length, s.median) for s in a.segments] == \
        [(s.start, s.stop, s.length, s.median) for s in b.segments]
    for name in ("outcome", "change_points", "path", "min_size", "max_segments",
                 "cap_reached", "penalty_source", "n"):
        assert getattr(a, name) == getattr(b, name), name
    for name in ("criterion", "penalty", "dependence_factor", "autocorrelation"):
        assert getattr(a, name).hex() == getattr(b, name).hex(), name
    assert a.candidates.tolist() == b.candidates.tolist()


def read_detect_cases(path):
    """The golden file: 'case NAME' ... 'end' blocks of 'key values...' lines."""
    cases, case = [], None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            key, values = words[0], words[1:]
            if key == "case":
                case = {"name": values[0]}
            elif key == "end":
                cases.append(case)
            elif key in ("x", "bestcrit"):
                case[key] = [float.fromhex(v) for v in values]
            elif key in ("segcost", "segcost_block"):
                case["segcost"] = values
            else:
                case[key] = [int(v) for v in values]
    for c in cases:
        n, raw = c["n"][0], c["segcost"]
        if raw and raw[0].startswith("0x") and len(raw) == n * n:
            rows = cols = n
            block = [float.fromhex(v) for v in raw]
        else:
            rows, cols = int(raw[0]), int(raw[1])
            block = [float.fromhex(v) for v in raw[2:]]
        c["cell"] = (lambda r, k, rows=rows, cols=cols, block=block:
                     block[r + k * rows] if r < rows and k < cols else 0.0)
    return cases


@pytest.fixture(scope="session")
def golden_cases():
    data = os.environ.get("VORBR_TEST_DATA", os.path.join(CHECKOUT, "tests", "data"))
    path = os.path.join(data, "detect.txt")
    if not os.path.exists(path):
        pytest.skip(f"no golden cases at {path}")
    return read_detect_cases(path)


@pytest.fixture(scope="session")
def nile():
    """The Nile's annual flow at Aswan, 1871-1970, as a Series indexed by year."""
    pd = pytest.importorskip("pandas")
    with open(os.path.join(HERE, "nile.csv")) as f:
        rows = list(csv.DictReader(f))
    years = pd.Index([int(float(r["year"])) for r in rows], name="year")
    return pd.Series([float(r["flow"]) for r in rows], index=years, name="flow")


@pytest.fixture(scope="session")
def cli():
    """Path of vorbr-detect, or skip."""
    path = os.environ.get("VORBR_DETECT",
                          os.path.join(CHECKOUT, "build", "tools", "vorbr-detect"))
    if not os.access(path, os.X_OK):
        pytest.skip(f"no vorbr-detect at {path}")
    return path


@pytest.fixture
def step():
    return step_series()


@pytest.fixture
def rng():
    return np.random.default_rng(20261222)
