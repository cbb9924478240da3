"""The same data and options give the same answer in Python as on the
command line (vorbr-detect --format json): change points, segments with
their medians, the criterion, the penalty and what it was made of, bit for
bit."""

import json
import subprocess

import numpy as np
import pytest

import vorbr

from conftest import step_series


def series():
    rng = np.random.default_rng(11)
    shifted = rng.normal(size=240) + np.repeat([0.0, 2.0, 0.5], 80)
    return {"step": np.array(step_series()), "shifted": shifted,
            "ties": np.round(shifted * 2) / 2, "flat": rng.normal(size=150)}


# Python keywords and the command line's flags for the same choice.
CASES = [
    ({}, []),
    ({"penalty": "module", "max_segments": 4}, ["--penalty", "module", "--max-segments", "4"]),
    ({"penalty": "module"}, ["--penalty", "module"]),
    ({"max_segments": 4}, ["--max-segments", "4"]),
    ({"candidates": "grid:7"}, ["--candidates", "grid:7"]),
    ({"candidates": "screen"}, ["--candidates", "screen"]),
    ({"candidates": "all", "min_size": 8}, ["--candidates", "all", "--min-size", "8"]),
    ({"alpha": 0.01}, ["--alpha", "0.01"]),
    ({"penalty": 3.5}, ["--penalty", "3.5"]),
    ({"changes": 2}, ["--changes", "2"]),
    ({"independent": True}, ["--independent"]),
    ({"ties": "sort"}, ["--ties", "sort"]),
]


def test_missing_values_skipped_as_on_the_command_line(cli, tmp_path):
    # The command line counts input rows from 1, Python from 0; both count
    # the rows skipped, and segment lengths count only the values analysed.
    x = series()["shifted"].copy()
    x[[0, 5, 6, 7, 150, 239]] = np.nan
    path = tmp_path / "gaps.txt"
    path.write_text("".join("NA\n" if np.isnan(v) else f"{v!r}\n" for v in x.tolist()))
    want = run_cli(cli, str(path), ["--missing", "skip"])
    got = vorbr.detect(x, missing="skip")
    assert [c + 1 for c in got.change_points] == want["change_points"]
    assert [[s.start + 1, s.stop, s.length] for s in got.segments] == \
        [[s["start"], s["end"], s["length"]] for s in want["segments"]]
    assert got.n == want["n"] == 234 and got.skipped == 6


def run_cli(cli, path, flags):
    done = subprocess.run([cli, "--format", "json", "--quiet", *flags, path],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("kwargs, flags", CASES, ids=lambda v: repr(v))
def test_same_answer_as_the_command_line(cli, tmp_path, kwargs, flags):
    for name, x in series().items():
        path = tmp_path / f"{name}.txt"
        path.write_text("".join(f"{v!r}\n" for v in x.tolist()))
        want = run_cli(cli, str(path), flags)
        got = vorbr.detect(x, **kwargs)
        # Python counts from 0 (x[:c] is the segment before c), the command line from 1.
        assert [c + 1 for c in got.change_points] == want["change_points"], name
        assert [[s.start + 1, s.stop, s.length, s.median] for s in got.segments] == \
            [[s["start"], s["end"], s["length"], s["median"]] for s in want["segments"]], name
        assert got.criterion == want["criterion"], name
        for key in ("outcome", "penalty", "dependence_factor", "autocorrelation", "min_size",
                    "max_segments", "cap_reached"):
            if key in want and not (key == "penalty" and want[key] is None):
                mine = getattr(got, key)
                if key == "outcome":  # "no change" is the report's "no_change"
                    mine = mine.replace(" ", "_")
                assert mine == want[key], (name, key)
