"""Many series: detect_many in threads of one process, and vorbr.dask on a
local cluster of two worker processes. Both give the answers of separate
calls."""

import threading

import numpy as np
import pytest

import vorbr

from conftest import assert_same_answer


def fleet(count=12, seed=3):
    rng = np.random.default_rng(seed)
    out = []
    for i in range(count):
        n = int(rng.integers(40, 160))
        at = int(rng.integers(10, n - 10))
        out.append(rng.normal(size=n) + np.where(np.arange(n) >= at, 2.5 * (i % 3), 0.0))
    return out


def test_detect_many_equals_separate_calls():
    xs = fleet()
    want = [vorbr.detect(x, threads=1) for x in xs]
    for workers in (None, 1, 3):
        got = vorbr.detect_many(xs, workers=workers)
        assert len(got) == len(want)
        for g, w in zip(got, want):
            assert g == w
    named = vorbr.detect_many({f"s{i}": x for i, x in enumerate(xs)}, penalty="module",
                              max_segments=3)
    assert list(named) == [f"s{i}" for i in range(len(xs))]
    assert named["s4"] == vorbr.detect(xs[4], penalty="module", max_segments=3)


def test_detect_many_takes_the_columns_of_a_frame_and_reports_the_failing_series():
    pd = pytest.importorskip("pandas")
    xs = fleet(3)
    n = min(len(x) for x in xs)
    frame = pd.DataFrame({f"c{i}": x[:n] for i, x in enumerate(xs)})
    got = vorbr.detect_many(frame)
    assert list(got) == ["c0", "c1", "c2"]
    assert got["c1"] == vorbr.detect(frame["c1"])
    for workers in (1, 2):
        with pytest.raises(ValueError, match=r"^series 1: x\[1\] is not a number"):
            vorbr.detect_many([xs[0], [1.0, float("nan")], xs[1]], workers=workers)
    with pytest.raises(ValueError, match=r"^series 'c1': x\[0\] is not a number"):
        vorbr.detect_many(frame.assign(c1=np.nan), workers=2)
    with pytest.raises(ValueError, match="workers = 0 is not positive"):
        vorbr.detect_many(xs, workers=0)
    for one in (frame["c0"], xs[0]):
        with pytest.raises(TypeError, match="for one series call detect"):
            vorbr.detect_many(one)
    rows = np.stack([x[:n] for x in xs])
    assert vorbr.detect_many(rows) == [vorbr.detect(row) for row in rows]


def test_detect_many_gives_each_series_what_its_own_call_gives():
    # Lengths for every rule, options that change what a result holds,
    # and series that fail in the binding or in the library: the answers
    # (or the first failure, with the message its own call raises) are
    # those of separate calls, whatever the workers.
    rng = np.random.default_rng(8)
    xs = [rng.normal(size=n) + np.where(np.arange(n) >= n // 2, 1.5, 0.0)
          for n in (3, 40, 130, 700, 2600)]
    gappy = xs[2].copy()
    gappy[[5, 6, 50]] = np.nan
    for options in ({}, {"costs": True}, {"penalty": "module"}, {"changes": 1},
                    {"candidates": [4, 10, 20, 30]}, {"missing": "skip"}):
        mix = (xs[1:] if "candidates" in options else xs) + \
            ([gappy] if options.get("missing") else [])
        want = [vorbr.detect(x, **options) for x in mix]
        for workers in (1, 3, None):
            assert vorbr.detect_many(mix, workers=workers, **options) == want, options
    failing = [
        (xs[:2] + [["a", 1.0]] + [[1.0, float("nan")]],
         TypeError, r"x\[0\] = 'a' is not a number"),
        (xs[:2] + [[1.0, float("nan")], ["a", 1.0]],
         ValueError, r"x\[1\] is not a number"),
        (xs[:2] + [[]], ValueError, r"series is empty"),
    ]
    for mix, kind, message in failing:
        with pytest.raises(kind, match="^" + message):
            vorbr.detect(mix[2])
        for workers in (1, 2):
            with pytest.raises(kind, match="^series 2: " + message):
                vorbr.detect_many(mix, workers=workers)
    with pytest.raises(ValueError, match=r"^series 0: alpha = 2 is not in \(0, 1\)"):
        vorbr.detect_many(xs, alpha=2.0)
    with pytest.raises(TypeError, match="unexpected keyword argument 'alhpa'"):
        vorbr.detect_many(xs, alhpa=0.1)
    assert vorbr.detect_many([]) == [] and vorbr.detect_many({}) == {}


def test_a_detection_lets_other_python_threads_run():
    # While the library works on one thread, this thread keeps running
    # Python: the GIL is not held for the length of the call.
    x = np.random.default_rng(1).normal(size=1500)
    done = threading.Event()
    worker = threading.Thread(target=lambda: (vorbr.detect(x, threads=1), done.set()))
    ticks = 0
    worker.start()
    while not done.is_set():
        ticks += 1
    worker.join()
    assert ticks > 1000


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    pytest.importorskip("dask.dataframe")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       dashboard_address=":0", silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def long_table(xs):
    pd = pytest.importorskip("pandas")
    rows = []
    for i, x in enumerate(xs):
        times = pd.date_range("2025-01-01", periods=len(x), freq="min")
        rows.append(pd.DataFrame({"sensor": f"pump-{i}", "ts": times, "temp": x}))
    table = pd.concat(rows, ignore_index=True)
    return table.sample(frac=1.0, random_state=4).reset_index(drop=True)  # any row order


def test_dask_frame_in_long_form_on_two_workers(client):
    import dask.dataframe as dd

    import vorbr.dask

    xs = fleet()
    table = long_table(xs)
    frame = dd.from_pandas(table, npartitions=4)
    answers = vorbr.dask.results(frame, id="sensor", time="ts", value="temp").compute()
    assert len(client.scheduler_info()["workers"]) == 2
    assert sorted(answers.index) == sorted(f"pump-{i}" for i in range(len(xs)))
    for i, x in enumerate(xs):
        got, want = answers[f"pump-{i}"], vorbr.detect(x)
        assert_same_answer(got, want)
        assert got.change_labels == [got.index[c] for c in want.change_points]
    assert answers.equals(vorbr.dask.results(table, id="sensor", time="ts", value="temp")
                          .reindex(answers.index))

    segs = vorbr.dask.segments(frame, id="sensor", time="ts", value="temp").compute()
    for i, x in enumerate(xs):
        mine = segs[segs["sensor"] == f"pump-{i}"].sort_values("segment")
        want = vorbr.detect(x)
        assert mine["start"].tolist() == [s.start for s in want.segments]
        assert mine["median"].tolist() == [s.median for s in want.segments]
        assert set(mine["outcome"]) == {want.outcome}


def test_dask_bag_of_arrays_on_two_workers(client):
    import dask.bag as db

    import vorbr.dask

    xs = fleet()
    got = vorbr.dask.detect_bag(db.from_sequence(xs, npartitions=4), changes=1).compute()
    assert got == [vorbr.detect(x, changes=1) for x in xs]


def test_dask_refuses_what_it_cannot_read_naming_the_series():
    pd = pytest.importorskip("pandas")
    dd = pytest.importorskip("dask.dataframe")
    import vorbr.dask

    good = {"id": ["b"] * 3, "time": [1, 2, 3], "value": [1.0, 2.0, 3.0]}
    cases = [
        ({"id": ["a"] * 4, "time": [1, 2, 2, 3], "value": [1.0, 2.0, 3.0, 4.0]},
         r"series 'a' has two readings at time = 2"),
        ({"id": ["a"] * 3, "time": [1, 2, 3], "value": [1.0, float("nan"), 3.0]},
         r"^series 'a': x\[1\] is not a number"),
        ({"id": ["a", None, None], "time": [1, 2, 3], "value": [1.0, 2.0, 3.0]},
         r"^2 readings have no id \(a missing value in column 'id'\).*dropna"),
    ]
    for bad, message in cases:
        table = pd.concat([pd.DataFrame(good), pd.DataFrame(bad)], ignore_index=True)
        for frame in (table, dd.from_pandas(table, npartitions=2)):
            for entry in (vorbr.dask.results, vorbr.dask.segments):
                with pytest.raises(ValueError, match=message):
                    out = entry(frame)
                    if hasattr(out, "compute"):
                        out.compute()
