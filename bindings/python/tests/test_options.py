"""How detect()'s options reach the library: only what the caller gives is
set (every default stays the library's), each keyword lands in its field,
and what is not a valid option is refused before the call."""

import ctypes
import os
import re

import numpy as np
import pytest

import vorbr
from vorbr import _library

from conftest import CHECKOUT, assert_same_answer, step_series

X = step_series()
HEADER = os.path.join(CHECKOUT, "include", "vorbr", "vorbr_c.h")


def options_of(**kwargs):
    series = vorbr._inputs.as_series(X)
    return vorbr._options(series, kwargs.pop("candidates", None), **{
        k: kwargs.get(k) for k in ("alpha", "penalty", "changes", "min_size", "max_segments",
                                   "grid_step", "threads", "independent", "dependence",
                                   "ties")})


def raw(options):
    return ctypes.string_at(ctypes.addressof(options), options.size)


def test_the_mirror_matches_the_header_and_the_loaded_library():
    if not os.path.exists(HEADER):
        pytest.skip("no header outside a source checkout")
    text = open(HEADER).read()
    body = re.search(r"typedef struct vorbr_options \{(.*?)\} vorbr_options;", text, re.S)[1]
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    c_types = {"size_t": ctypes.c_size_t, "int": ctypes.c_int, "double": ctypes.c_double,
               "vorbr_progress_fn": ctypes.c_void_p, "vorbr_stop_fn": ctypes.c_void_p,
               "void*": ctypes.c_void_p}
    fields = [(m[2], c_types[m[1]]) for m in re.finditer(r"([\w*]+)\s+(\w+);", body)]
    assert [(n, t) for n, t in _library.Options._fields_] == fields
    assert _library.new_options().size == ctypes.sizeof(_library.Options)

    def enum(prefix):
        return {m[1].lower(): int(m[2]) for m in re.finditer(prefix + r"(\w+) = (\d+)", text)}
    assert enum("VORBR_CANDIDATES_") == _library.CANDIDATE_RULES
    assert enum("VORBR_DEPENDENCE_") == _library.DEPENDENCE
    assert enum("VORBR_TIES_") == _library.TIES
    assert {k.replace("_", " "): v for k, v in enum("VORBR_OUTCOME_").items()} == \
        {_library.lib.vorbr_outcome_name(v).decode(): v for v in enum("VORBR_OUTCOME_").values()}
    assert enum("VORBR_SELECT_") == {"alpha": _library.SELECT_ALPHA,
                                     "penalty": _library.SELECT_PENALTY,
                                     "changes": _library.SELECT_CHANGES,
                                     "module": _library.SELECT_MODULE}
    assert float(re.search(r"VORBR_NO_SELECTION ([\d.]+)", text)[1]) == vorbr.NO_SELECTION


def test_nothing_given_leaves_the_library_defaults():
    options, positions = options_of()
    assert positions is None
    assert raw(options) == raw(_library.new_options())


@pytest.mark.parametrize("given, fields", [
    ({"max_segments": 4}, {"max_segments": 4}),
    ({"threads": 3}, {"threads": 3}),
    ({"min_size": 7}, {"min_size": 7}),
    ({"alpha": 0.01}, {"selection": 0, "alpha": 0.01}),
    ({"penalty": 2.5}, {"selection": 1, "penalty": 2.5}),
    ({"penalty": 3}, {"selection": 1, "penalty": 3.0}),
    # The module's own depth unless one is given, as on the command line.
    ({"penalty": "module"}, {"selection": 3, "max_segments": 10}),
    ({"penalty": "module", "max_segments": 3}, {"selection": 3, "max_segments": 3}),
    ({"changes": 2}, {"selection": 2, "changes": 2}),
    ({"candidates": "all"}, {"candidates": 1}),
    ({"candidates": "auto"}, {"candidates": 0}),
    ({"candidates": "screen"}, {"candidates": 3}),
    ({"candidates": "grid:7"}, {"candidates": 2, "grid_step": 7}),
    ({"grid_step": 7}, {"candidates": 2, "grid_step": 7}),
    ({"candidates": "grid", "grid_step": 7}, {"candidates": 2, "grid_step": 7}),
    ({"candidates": [5, 9]}, {"candidates": 4}),
    ({"independent": True}, {"dependence": 1}),
    ({"independent": False}, {"dependence": 0}),
    ({"dependence": "none"}, {"dependence": 1}),
    ({"ties": "sort"}, {"ties": 1}),
])
def test_each_option_sets_its_field_only(given, fields):
    options, _ = options_of(**given)
    default = _library.new_options()
    for name, _type in _library.Options._fields_:
        want = fields.get(name, getattr(default, name))
        assert getattr(options, name) == want, name


def test_other_toolkits_names_are_refused_with_what_to_give():
    # pen=10 on another toolkit's scale would silently answer "no change" here.
    for kwargs, words in (({"pen": 10}, "another scale"), ({"pen": "module"}, "penalty="),
                          ({"n_bkps": 2}, "changes=K")):
        with pytest.raises(TypeError, match=words):
            vorbr.detect(X, **kwargs)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"max_segments": True}, TypeError, r"max_segments = True is a boolean"),
    ({"max_segments": np.True_}, TypeError, r"max_segments = True is a boolean"),
    ({"max_segments": 2.0}, TypeError, r"max_segments = 2.0 is not an integer"),
    ({"max_segments": 2 ** 33}, ValueError, r"max_segments = 8589934592 is too large"),
    ({"threads": True}, TypeError, r"threads = True is a boolean"),
    ({"threads": -1}, ValueError, r"threads = -1 is negative"),
    # Checked by the library, its message passed on.
    ({"alpha": 10 ** 400}, ValueError, r"alpha = 1000.* is beyond the range of a double"),
    ({"penalty": 10 ** 400}, ValueError, r"penalty = 1000.* is beyond the range of a double"),
    ({"alpha": 1.5}, ValueError, r"alpha = 1.5 is not in \(0, 1\)"),
    ({"penalty": -1}, ValueError, r"penalty = -1 is not a finite value >= 0"),
    ({"penalty": float("nan")}, ValueError, r"penalty = nan is not a finite"),
    ({"changes": -1}, ValueError, r"changes = -1 is negative"),
    ({"min_size": -1}, ValueError, r"min_size = -1 is negative"),
    ({"max_segments": -1}, ValueError, r"max_segments = -1 is negative"),
    ({"candidates": "grid:0"}, ValueError, r"grid:0.: STEP must be a whole number from 1"),
    ({"min_size": "5"}, TypeError, r"min_size = '5' is not an integer"),
    ({"changes": True}, TypeError, r"changes = True is a boolean"),
    ({"alpha": True}, TypeError, r"alpha = True is not a real number"),
    ({"alpha": "0.05"}, TypeError, r"alpha = '0.05' is not a real number"),
    ({"penalty": True}, TypeError, r"penalty = True is not a real number"),
    ({"penalty": "bic"}, ValueError, r"penalty = 'bic': expected a number or 'module'"),
    ({"alpha": 0.05, "penalty": 1.0}, TypeError, r"alpha and penalty each choose"),
    ({"penalty": 1.0, "changes": 2}, TypeError, r"penalty and changes each choose"),
    ({"independent": 1}, TypeError, r"independent = 1 is not True or False"),
    ({"independent": True, "dependence": "none"}, TypeError, r"independent= or dependence="),
    ({"dependence": "ar1"}, ValueError, r"dependence = 'ar1': expected one of 'adjust', 'none'"),
    ({"ties": 0}, ValueError, r"ties = 0: expected one of 'random', 'sort'"),
    ({"candidates": "every"}, ValueError, r"candidates = 'every': expected 'auto'"),
    ({"candidates": "grid"}, ValueError, r"candidates = 'grid': expected"),
    ({"candidates": "all:3"}, ValueError, r"candidates = 'all:3': expected"),
    ({"candidates": "grid:x"}, ValueError, r"STEP must be a whole number"),
    ({"candidates": "all", "grid_step": 3}, TypeError, r"grid_step= goes with candidates='grid'"),
    ({"candidates": np.array([4, 6]), "grid_step": 3}, TypeError, r"grid_step= goes with"),
    ({"grid_step": True}, TypeError, r"grid_step = True is a boolean"),
    ({"candidates": [2, True]}, TypeError, r"candidates\[1\] = True is a boolean"),
    ({"candidates": np.array([True])}, TypeError, r"candidates hold booleans"),
    ({"candidates": [2.5]}, TypeError, r"candidates\[0\] = 2.5 is not an integer"),
    ({"candidates": np.array([2.0])}, TypeError, r"dtype float64, not an integer type"),
    ({"candidates": np.zeros((2, 2), int)}, ValueError, r"one-dimensional"),
    ({"candidates": 5}, TypeError, r"candidates is a int, not a list of positions"),
    ({"candidates": [2 ** 40]}, ValueError, r"candidates\[0\] = 1099511627776 is outside 0..100"),
    ({"candidates": np.array([3, 2 ** 40])}, ValueError, r"candidates\[1\] = 1099511627776 is "
                                                         r"outside 0..100"),
    ({"candidates": [2, -1]}, ValueError, r"candidates\[1\] = -1 is outside 0..100"),
    ({"candidates": [2, 101]}, ValueError, r"candidates\[1\] = 101 is outside 0..100"),
    ({"candidates": [5, 4]}, ValueError, r"candidates\[1\] = 4 is less than candidates\[0\] = 5"),
])
def test_bad_options_are_refused(kwargs, error, message):
    with pytest.raises(error, match=message):
        vorbr.detect(X, **kwargs)


def test_rules_and_the_lists_they_stand_for_agree():
    n = len(X)
    every = vorbr.detect(X, candidates="all", penalty="module", max_segments=4)
    assert every.candidates.tolist() == list(range(1, n))
    assert_same_answer(every, vorbr.detect(X, list(range(1, n)), penalty="module",
                                           max_segments=4))
    grid = vorbr.detect(X, candidates="grid:5", penalty="module", max_segments=4)
    assert grid.candidates.tolist() == list(range(5, n, 5))
    assert grid == vorbr.detect(X, grid_step=5, penalty="module", max_segments=4)
    assert_same_answer(grid, vorbr.detect(X, np.arange(5, n, 5, dtype=np.uint16),
                                          penalty="module", max_segments=4))


def test_an_empty_list_searches_nothing():
    for options in ({}, {"penalty": "module", "max_segments": 4}):
        nothing = vorbr.detect(X, [], **options)
        assert nothing.outcome == "not searched" and nothing.change_points == []


def test_threads_do_not_change_the_answer():
    x = np.random.default_rng(5).normal(size=300) + np.repeat([0.0, 1.5, 0.0], 100)
    want = vorbr.detect(x, threads=1)
    for threads in (0, 2, 7):
        assert vorbr.detect(x, threads=threads) == want
