"""The same data and options give the same answer in Python as on the
command line (vorbr-detect --format json): change points, segments with
their medians, and the criterion, bit for bit."""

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


# Python keywords and the command line's flags for the same choice. A flag
# this build of the command line does not know skips its case.
CASES = [
    ({}, []),
    ({"penalty": "module", "max_segments": 4}, ["--penalty", "module", "--max-segments", "4"]),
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
# A command line that still selects as the module (its report has no
# outcome) is compared with the module's selection at its own cap.
MODULE_CASES = [
    ({"penalty": "module", "max_segments": 10}, []),
    ({"penalty": "module", "max_segments": 4}, ["--max-segments", "4"]),
    ({"penalty": "module", "max_segments": 3, "candidates": "all"},
     ["--max-segments", "3", "--candidates", "all"]),
]


@pytest.fixture(scope="module")
def cli_selects_as_the_module(cli, tmp_path_factory):
    path = tmp_path_factory.mktemp("probe") / "x.txt"
    path.write_text("".join(f"{v}\n" for v in step_series(20, 11)))
    return "outcome" not in run_cli(cli, str(path), [])


def run_cli(cli, path, flags):
    done = subprocess.run([cli, "--format", "json", "--quiet", *flags, path],
                          capture_output=True, text=True)
    if done.returncode == 2 and "option" in done.stderr and flags:
        pytest.skip(f"this vorbr-detect does not take {flags}: {done.stderr.strip()}")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("generation, kwargs, flags",
                         [("library", *c) for c in CASES] + [("module", *c) for c in MODULE_CASES],
                         ids=lambda v: repr(v))
def test_same_answer_as_the_command_line(cli, cli_selects_as_the_module, tmp_path, generation,
                                         kwargs, flags):
    if (generation == "module") != cli_selects_as_the_module:
        pytest.skip(f"this vorbr-detect does not select as the {generation}")
    for name, x in series().items():
        path = tmp_path / f"{name}.txt"
        path.write_text("".join(f"{v!r}\n" for v in x.tolist()))
        want = run_cli(cli, str(path), flags)
        got = vorbr.detect(x, **kwargs)
        assert got.change_points == want["change_points"], name
        assert [[s.start, s.end, s.length, s.median] for s in got.segments] == \
            [[s["start"], s["end"], s["length"], s["median"]] for s in want["segments"]], name
        if want.get("criterion") is not None:
            assert got.criterion == want["criterion"], name
        if isinstance(want.get("candidates"), dict) and "count" in want["candidates"]:
            assert got.candidates.size == want["candidates"]["count"], name
