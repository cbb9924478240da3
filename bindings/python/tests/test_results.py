"""The answer: the golden cases bit for bit, segments and medians, the
path, labels, frames, pickling and the picture."""

import math
import pickle

import numpy as np
import pytest

import vorbr

from conftest import step_series

X = step_series()


def test_golden_cases_bit_for_bit(golden_cases):
    # The golden cases count from 1, as the module does; Python from 0.
    assert len(golden_cases) >= 15
    for c in golden_cases:
        cand = [p - 1 for p in c["cand"]]
        r = vorbr.detect(c["x"], cand, penalty="module", max_segments=c["maxseg"][0],
                         costs=True)
        assert r.criterion.hex() == c["bestcrit"][0].hex(), c["name"]
        nchange, chpos = c["nchange"][0], c["chpos"][1:]
        assert r.selected == (nchange >= 0), c["name"]
        assert r.change_points == [p - 1 for p in chpos[1:1 + max(nchange, 0)]], c["name"]
        assert r.candidates.tolist() == cand, c["name"]
        side = len(c["cand"]) + 1
        assert r.costs.shape == (side, side)
        for b in range(1, side + 1):
            for a in range(b):
                assert r.costs[a, b - 1].hex() == c["cell"](a, b - 1).hex(), (c["name"], a, b)


def test_costs_are_left_out_unless_asked_for():
    assert vorbr.detect(X).costs is None


def test_segments_cover_the_series_with_their_medians(rng):
    x = rng.normal(size=301) + np.repeat([0.0, 3.0, -1.0], [100, 101, 100])
    for r in (vorbr.detect(x), vorbr.detect(x, changes=5), vorbr.detect(x, changes=0)):
        # x[:c] is the segment before change point c.
        assert [s.start for s in r.segments] == [0] + r.change_points
        assert [s.stop for s in r.segments] == r.change_points + [301]
        assert sum(s.length for s in r.segments) == 301
        if r.change_points:
            assert r.segments[0].median == vorbr.detect(x[:r.change_points[0]],
                                                        changes=0).segments[0].median
        for s in r.segments:
            part = sorted(x[s.slice])
            m = len(part) // 2
            if len(part) % 2:
                assert s.median == part[m]
            else:
                lower, upper = part[m - 1], part[m]
                assert s.median == ((lower + upper) / 2 if (lower < 0) != (upper < 0)
                                    else lower + (upper - lower) / 2)
            assert s.length == len(part)


def test_even_medians_do_not_overflow():
    r = vorbr.detect([-1.5e308, 1.5e308, -1.5e308, 1.6e308], changes=0)
    assert r.segments[0].median == 0.0
    r = vorbr.detect([1.5e308, 1.7e308, 1.6e308, 1.75e308], changes=0)
    assert r.segments[0].median == 1.6e308 + (1.7e308 - 1.6e308) / 2


def test_path_and_selection_fit_together(rng):
    x = rng.normal(size=200) + np.repeat([0.0, 2.0, 0.0, 1.0], 50)
    r = vorbr.detect(x, changes=2, independent=True)
    assert r.path and [p.k for p in r.path] == list(range(len(r.path)))
    assert r.path[2].change_points == r.change_points
    for p in r.path:
        assert len(p.change_points) == p.k or math.isinf(p.cost)
    costs = [p.cost for p in r.path]
    assert costs == sorted(costs, reverse=True)
    # A penalty inside the range of a point of the hull selects that point
    # (the last point searched aside: a smaller penalty searches further).
    on_hull = [p for p in r.path if not math.isnan(p.penalty_low)]
    assert on_hull[0].k == 0 and math.isinf(on_hull[0].penalty_high)
    for p in on_hull[:-1]:
        inside = p.penalty_low if math.isinf(p.penalty_high) else \
            (p.penalty_low + p.penalty_high) / 2
        chosen = vorbr.detect(x, penalty=inside, independent=True)
        assert chosen.change_points == p.change_points, p


def test_no_change_is_an_answer(rng):
    r = vorbr.detect(rng.normal(size=200), changes=0)
    assert r.outcome == "no change" and not r.selected
    assert r.change_points == [] and len(r.segments) == 1
    one = vorbr.detect([4.0])
    assert one.outcome == "not searched" and one.segments[0].median == 4.0


def test_results_pickle_and_compare():
    pd = pytest.importorskip("pandas")
    s = pd.Series(X, index=pd.date_range("2024-01-01", periods=100, freq="H"), name="t")
    r = vorbr.detect(s, costs=True)
    back = pickle.loads(pickle.dumps(r))
    assert back == r and back.change_labels == r.change_labels
    assert back.segments[1].start_label == s.index[50]
    assert r != vorbr.detect(X)  # no labels
    shown = repr(r)
    assert "change points: [50]" in shown and "\n" in shown
    assert max(map(len, shown.splitlines()[:2])) <= 100


def test_frames():
    pd = pytest.importorskip("pandas")
    years = pd.Index(range(1901, 2001), name="year")
    r = vorbr.detect(pd.Series(X, index=years))
    f = r.to_frame()
    assert list(f.columns) == ["start", "stop", "length", "median", "start_label", "end_label"]
    assert f["start"].tolist() == [0, 50] and f["start_label"].tolist() == [1901, 1951]
    assert f["end_label"].tolist() == [1950, 2000]
    assert f["median"].tolist() == [s.median for s in r.segments]
    assert list(vorbr.detect(X).to_frame().columns) == ["start", "stop", "length", "median"]
    p = r.path_frame()
    assert list(p.columns) == ["k", "cost", "change_points", "penalty_low", "penalty_high"]
    assert len(p) == len(r.path)


def test_plot_draws_series_changes_and_medians():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    r = vorbr.detect(X)
    ax = vorbr.plot(r)
    assert ax.lines[0].get_ydata().tolist() == X
    assert len(ax.lines) == 1 + len(r.change_points)  # the series and one line per change
    assert ax.lines[1].get_xdata()[0] == 50
    assert len(ax.collections) == len(r.segments)
    _, mine = plt.subplots()
    assert vorbr.plot(r, X, ax=mine) is mine
    with pytest.raises(ValueError, match="x has 3 values; the result is for n = 100"):
        vorbr.plot(r, [1.0, 2.0, 3.0])
    pd = pytest.importorskip("pandas")
    dates = pd.date_range("2020-01-01", periods=100)
    ax = vorbr.plot(vorbr.detect(pd.Series(X, index=dates)))
    assert ax.lines[1].get_xdata()[0] == dates[50]
    # Periods are drawn at their start; values near the largest double in
    # units the axis names, and the picture can be drawn.
    months = pd.period_range("2000-01", periods=100, freq="M")
    ax = vorbr.plot(vorbr.detect(pd.Series(X, index=months)))
    assert ax.lines[1].get_xdata()[0] == months[50].to_timestamp()
    huge = np.array([v * 3.3e307 * (-1 if i < 50 else 1) for i, v in enumerate(X)])
    ax = vorbr.plot(vorbr.detect(huge))
    ax.figure.canvas.draw()
    assert ax.get_ylabel() == "value / 1e308"
    assert np.isfinite(ax.get_ylim()).all()
    # Skipped values are left out of the picture; the change stays at its input position.
    gaps = np.array(X)
    gaps[[2, 60]] = np.nan
    skipped = vorbr.detect(gaps, missing="skip")
    for ax in (vorbr.plot(skipped), vorbr.plot(skipped, gaps)):
        assert len(ax.lines[0].get_xdata()) == 98 and 2 not in ax.lines[0].get_xdata()
        assert ax.lines[1].get_xdata()[0] == 50
    plt.close("all")


def test_nile_breaks_in_1899(nile):
    r = vorbr.detect(nile)
    assert r.change_labels == [1899]
    assert r.change_points == [28]  # nile.iloc[:28] is 1871-1898
    assert nile.index[r.change_points[0]] == 1899
    assert [s.end_label for s in r.segments] == [1898, 1970]


def test_progress_reports_phases_and_a_growing_fraction():
    seen = []
    r = vorbr.detect(X, progress=lambda phase, fraction: seen.append((phase, fraction)))
    assert r == vorbr.detect(X)
    assert seen and seen[0][0] == "ranking" and seen[-1] == ("searching", 1.0)
    fractions = [f for _, f in seen]
    assert fractions == sorted(fractions) and 0 <= fractions[0]
    assert {p for p, _ in seen} <= {"ranking", "screening", "scoring", "searching"}

    calls = []

    def stop(phase, fraction):
        calls.append(phase)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        vorbr.detect(X, progress=stop)
    assert len(calls) == 1  # not called again once it has raised
    with pytest.raises(TypeError, match="progress = 3 is not callable"):
        vorbr.detect(X, progress=3)
