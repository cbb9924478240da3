"""What detect() reads: every array layout and dtype, buffers, sequences,
pandas objects; and what it refuses, with messages that name the culprit."""

import array
import ctypes
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import vorbr
from vorbr import _inputs

from conftest import step_series

X = step_series()


def same_answer(r, want):
    assert r.change_points == want.change_points
    assert r.criterion.hex() == want.criterion.hex()
    assert r.series.tobytes() == want.series.tobytes()


@pytest.fixture(scope="module")
def want():
    return vorbr.detect(np.array(X))


def accepted_forms():
    a = np.array(X)
    forms = {
        "list": X,
        "tuple": tuple(X),
        "generator": (v for v in X),
        "ints and floats": [int(v) if v == int(v) else v for v in X],
        "numpy scalars": [np.int64(v) if v == int(v) else np.float64(v) for v in X],
        "fractions": [Fraction(v) for v in X],
        "object array": np.array(X, dtype=object),
        "strided": np.repeat(a, 2)[::2],
        "reversed twice": a[::-1][::-1],
        "big-endian": a.astype(">f8"),
        "Fortran column": np.asfortranarray(np.stack([a, a], axis=1))[:, 0],
        "array.array": array.array("d", X),
        "memoryview": memoryview(array.array("d", X)),
        "read-only memoryview": memoryview(array.array("d", X).tobytes()).cast("d"),
        "strided memoryview": memoryview(np.repeat(a, 3))[::3],
        "little-endian strided memoryview": memoryview(np.repeat(a.astype("<f8"), 2))[1::2],
    }
    forms["'<d' memoryview, every other value"] = \
        memoryview((ctypes.c_double * 200)(*np.repeat(a, 2)))[::2]
    read_only = a.copy()
    read_only.flags.writeable = False
    forms["read-only"] = read_only
    return forms


@pytest.mark.parametrize("form", list(accepted_forms()))
def test_every_form_gives_the_same_answer(form, want):
    same_answer(vorbr.detect(accepted_forms()[form]), want)


@pytest.mark.parametrize("dtype", ["int8", "uint8", "int16", "int32", "uint32", "int64", "uint64",
                                   "float16", "float32", "longdouble", ">i4", ">f4"])
def test_every_real_dtype_reads_as_its_values(dtype):
    x = np.array([0, 1, 0, 2, 1, 0, 9, 8, 9, 10, 9, 8], dtype=dtype)
    got = vorbr.detect(x, penalty="module", max_segments=3)
    ref = vorbr.detect(x.astype(np.float64), penalty="module", max_segments=3)
    assert got.change_points == ref.change_points
    assert got.series.tolist() == [float(v) for v in x.tolist()]


def test_float64_in_c_order_is_read_in_place():
    a = np.array(X)
    assert _inputs.as_doubles(a) is a
    a.flags.writeable = False
    assert _inputs.as_doubles(a) is a
    assert _inputs.as_doubles(a[::2]) is not a  # the library reads contiguous doubles


def test_integers_a_double_holds_exactly_are_taken():
    exact = np.array([2 ** 60, 2 ** 60, -2 ** 62, 3, 2 ** 53], dtype=np.int64)
    assert _inputs.as_doubles(exact).tolist() == [float(v) for v in exact.tolist()]
    assert _inputs.as_doubles([2 ** 60, 1, 2.5]).tolist() == [2.0 ** 60, 1.0, 2.5]
    assert _inputs.as_doubles(np.array([2 ** 64 - 2 ** 11], dtype=np.uint64))[0] == 2 ** 64 - 2 ** 11


REFUSED = [
    (None, TypeError, r"x is None"),
    ("1 2 3", TypeError, r"x is a str"),
    (b"\x00\x01", TypeError, r"x is a bytes"),
    (3.5, TypeError, r"single value"),
    (np.float64(2), TypeError, r"single value"),
    (np.array(2.0), TypeError, r"single value"),
    ({1: 2.0}, TypeError, r"needs an order"),
    ({1.0, 2.0}, TypeError, r"needs an order"),
    ([True, False, True], TypeError, r"x\[0\] = True is a boolean"),
    ([1.0, np.True_], TypeError, r"x\[1\] = True is a boolean"),
    (np.array([True, False]), TypeError, r"booleans"),
    ([1.0, None, 2.0], TypeError, r"x\[1\] is None"),
    ([1.0, "a"], TypeError, r"x\[1\] = 'a' is not a number"),
    ([1.0, 2j], TypeError, r"x\[1\] = 2j is not a number"),
    ([1.0, Decimal("2")], TypeError, r"is not a number"),
    (np.array([1 + 2j, 3]), TypeError, r"not a real number type"),
    (np.array(["1", "2"]), TypeError, r"not a real number type"),
    (np.array(["2020-01-01"], dtype="datetime64[D]"), TypeError, r"not a real number type"),
    (array.array("u", "ab"), TypeError, r"buffer of format '\w'"),
    (memoryview(b"ab").cast("c"), TypeError, r"format 'c'"),
    (np.zeros((3, 3)), ValueError, r"one-dimensional, got shape \(3, 3\)"),
    ([[1.0, 2.0], [3.0, 4.0]], TypeError, r"x\[0\] = \[1.0, 2.0\] is not a number"),
    ([1, 2 ** 53 + 1], ValueError, r"x\[1\] = 9007199254740993 cannot be held exactly"),
    (np.array([1, 2 ** 53 + 1], dtype=np.int64), ValueError, r"x\[1\] = 9007199254740993"),
    (np.array([2 ** 64 - 1], dtype=np.uint64), ValueError, r"cannot be held exactly"),
    (np.array([1, 2 ** 53 + 1], dtype=object), ValueError, r"cannot be held exactly"),
    ([10 ** 400, 2.0] * 10, ValueError, r"^x\[0\] = 1000.*\(401 digits\) is beyond the range"),
    ([1.0, -10 ** 400], ValueError, r"^x\[1\] = -1000.* is beyond the range of a double"),
    (np.array([1.0, 10 ** 400], dtype=object), ValueError, r"^x\[1\] .* beyond the range"),
    ([1.0, float("nan")], ValueError, r"x\[1\] is not a number"),
    ([1.0, float("inf")], ValueError, r"x\[1\] = inf is infinite"),
    ([], ValueError, r"series is empty"),
]
if np.finfo(np.longdouble).nmant > 52:
    REFUSED.append((np.array([1, 1 + np.finfo(np.longdouble).eps], dtype=np.longdouble),
                    ValueError, r"x\[1\] .* cannot be held exactly"))


@pytest.mark.parametrize("x, error, message", REFUSED, ids=lambda v: None)
def test_refused_with_a_message(x, error, message):
    with pytest.raises(error, match=message):
        vorbr.detect(x)


class TestPandas:
    pd = pytest.importorskip("pandas")

    def test_series_labels_come_back_with_the_answer(self):
        pd = self.pd
        for index in (pd.date_range("2001-01-01", periods=100, freq="D"),
                      pd.Index(range(1901, 2001), name="year"),
                      pd.Index([f"t{i}" for i in range(100)])):
            s = pd.Series(X, index=index, name="level")
            r = vorbr.detect(s)
            assert r.change_points == vorbr.detect(X).change_points == [50]
            assert r.change_labels == [index[50]] == [index[r.change_points[0]]]
            assert [(g.start_label, g.end_label) for g in r.segments] == \
                [(index[0], index[49]), (index[50], index[99])]
            assert r.name == "level" and r.index.equals(index)

    def test_a_dataframe_needs_a_column(self):
        pd = self.pd
        frame = pd.DataFrame({"a": X, "b": X[::-1]})
        with pytest.raises(ValueError, match=r"DataFrame with columns \['a', 'b'\]: .*column="):
            vorbr.detect(frame)
        with pytest.raises(ValueError, match=r"DataFrame with columns \[0\]"):
            vorbr.detect(pd.DataFrame(np.arange(50.0)))
        assert vorbr.detect(frame, column="b").change_points == [50]
        assert vorbr.detect(pd.Index(X)).change_points == [50]  # an array-like
        with pytest.raises(ValueError, match=r"column='c' is not a column"):
            vorbr.detect(frame, column="c")
        with pytest.raises(TypeError, match=r"column='a' applies to a pandas DataFrame"):
            vorbr.detect(X, column="a")
        twice = pd.DataFrame([[1.0, 2.0]] * 5, columns=["a", "a"])
        with pytest.raises(ValueError, match=r"names 2 columns"):
            vorbr.detect(twice, column="a")

    def test_dtypes_of_series(self):
        pd = self.pd
        as_float = vorbr.detect(pd.Series(X)).change_points
        ints = pd.Series([0, 0, 1, 0, 9, 9, 8, 9], dtype="Int64")
        assert vorbr.detect(ints, penalty="module", max_segments=2).change_points == [4]
        assert vorbr.detect(pd.Series(X, dtype="Float64")).change_points == as_float
        assert vorbr.detect(pd.Series(pd.arrays.SparseArray(X))).change_points == as_float
        with pytest.raises(ValueError, match=r"x\[2\] is not a number \(index label 12\)"):
            vorbr.detect(pd.Series([1, 2, None, 4], dtype="Int64", index=[10, 11, 12, 13]))
        with pytest.raises(ValueError, match=r"x\[1\] is not a number \(index label 'b'\)"):
            vorbr.detect(pd.Series([1.0, np.nan], index=["a", "b"]))
        for bad in (pd.Series([True, False]), pd.Series([True, None], dtype="boolean")):
            with pytest.raises(TypeError, match="booleans"):
                vorbr.detect(bad)
        with pytest.raises(TypeError, match="not a real number type"):
            vorbr.detect(pd.Series(pd.date_range("2001-01-01", periods=5)))
        with pytest.raises(TypeError, match=r"x\[0\] = 'a' is not a number"):
            vorbr.detect(pd.Series(["a", "b"], dtype="category"))


def test_random_layouts_read_as_their_values():
    # A seeded sweep over dtypes, byte orders, strides and views: each reads
    # as exactly the values Python sees in it.
    rng = np.random.default_rng(7)
    dtypes = ["f8", "f4", "f2", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8"]
    for trial in range(300):
        dtype = np.dtype(rng.choice(dtypes)).newbyteorder(rng.choice(["<", ">", "="]))
        n = int(rng.integers(1, 40))
        base = rng.normal(scale=50, size=n * 6).astype(dtype) if dtype.kind == "f" else \
            rng.integers(0, 100, size=n * 6).astype(dtype)
        step = int(rng.integers(1, 4)) * (1 if rng.random() < 0.7 else -1)
        a = base[::step][:n]
        if rng.random() < 0.3:
            a = np.asfortranarray(np.stack([a, a], 1))[:, 0]
        if rng.random() < 0.3:
            a.flags.writeable = False
        x = memoryview(a) if rng.random() < 0.2 and a.dtype.isnative else a
        got = _inputs.as_doubles(x)
        assert got.flags.c_contiguous and got.dtype == np.float64
        assert got.tolist() == [float(v) for v in a.tolist()], (trial, dtype, step)


def test_random_calls_return_an_answer_or_a_clear_error():
    # Values and options drawn from valid and invalid ones: every call gives
    # a Result or a TypeError/ValueError with a message, nothing else.
    rng = np.random.default_rng(8)
    values = [0.0, 1.0, -2.5, 1e300, float("nan"), float("inf"), 3, True, None, "a", 2 ** 60,
              2 ** 53 + 1, np.int64(4), np.float32(0.5)]
    option_values = {
        "max_segments": [0, 1, 3, -1, 2 ** 31, True, 2.0],
        "min_size": [0, 1, 3, 50, -2, "1"],
        "candidates": [None, "all", "grid:2", "grid:0", "screen", "list", [], [2, 3], [3, 2],
                       [0], [2 ** 31], np.array([2, 5]), [True]],
        "changes": [None, 0, 1, 5, -1],
        "threads": [None, 0, 1, 3, -1],
        "ties": [None, "sort", "random", "x"],
        "independent": [None, True, False, 0],
        "missing": ["refuse", "skip", "skip", "drop", None],
    }
    for trial in range(400):
        n = int(rng.integers(0, 25))
        clean = rng.random() < 0.6
        x = [float(rng.normal()) if clean else values[int(rng.integers(len(values)))]
             for _ in range(n)]
        kwargs = {k: v[int(rng.integers(len(v)))] for k, v in option_values.items()
                  if rng.random() < 0.4}
        try:
            r = vorbr.detect(x, **kwargs)
        except (TypeError, ValueError) as e:
            assert str(e), (x, kwargs)
        else:
            assert r.outcome in ("changes", "no change", "not searched")
            assert sum(s.length for s in r.segments) == r.n == n - r.skipped
            # Positions are the input's: each segment a slice, in order.
            assert all(0 <= s.start < s.stop <= n for s in r.segments)
            assert [s.start for s in r.segments[1:]] == r.change_points


class TestMissingValues:
    def test_skip_keeps_the_input_positions(self):
        x = np.array(X)
        x[[3, 70, 71]] = np.nan
        r = vorbr.detect(x, missing="skip")
        assert r.change_points == [50] and r.n == 97 and r.skipped == 3
        assert [(s.start, s.stop, s.length) for s in r.segments] == [(0, 50, 49), (50, 100, 48)]
        assert r.rows.tolist() == [i for i in range(100) if i not in (3, 70, 71)]
        # The same answer as the values without the gaps, in their own positions.
        kept = vorbr.detect(x[~np.isnan(x)])
        assert [r.rows[c] for c in kept.change_points] == r.change_points
        assert r.criterion == kept.criterion
        # Candidates name input positions; a gap inside a segment is no candidate.
        assert vorbr.detect(x, [20, 50, 71], missing="skip").change_points == [50]

    @pytest.mark.parametrize("x, missing, error, message", [
        ([1.0, float("nan"), 2.0], "refuse", ValueError, r"x\[1\] is not a number; give missing='skip'"),
        ([1.0, None, 2.0], "refuse", TypeError, r"x\[1\] is None.*missing='skip'"),
        ([float("nan")] * 3, "skip", ValueError, r"every value of x is missing \(3 skipped\)"),
        ([1.0, float("inf"), float("nan"), 2.0], "skip", ValueError, r"^x\[1\]"),
        ([1.0, float("nan"), float("inf"), 2.0], "skip", ValueError, r"^x\[2\]"),
        ([1.0, 2.0], "drop", ValueError, r"missing = 'drop': expected 'refuse' or 'skip'"),
    ], ids=lambda v: None)
    def test_refusals_name_the_input_position(self, x, missing, error, message):
        with pytest.raises(error, match=message):
            vorbr.detect(x, missing=missing)

    def test_a_masked_entry_is_missing(self):
        # Behind the mask, values that would make a change if they were read.
        data = np.array(X[:40] + [1e6] * 6 + X[40:])
        masked = np.ma.masked_array(data, mask=[False] * 40 + [True] * 6 + [False] * 60)
        with pytest.raises(ValueError, match=r"x\[40\] is not a number; give missing='skip'"):
            vorbr.detect(masked)
        r = vorbr.detect(masked, missing="skip")
        assert r.n == 100 and r.skipped == 6 and r.change_points == [56]
        assert r.criterion == vorbr.detect(X).criterion
        # Integers, and a mask with nothing masked.
        ints = np.ma.masked_array(np.arange(30) // 10, mask=np.arange(30) == 4)
        assert vorbr.detect(ints, missing="skip").n == 29
        assert vorbr.detect(np.ma.masked_array(X)) == vorbr.detect(X)

    def test_none_and_pandas_na_are_missing(self):
        pd = pytest.importorskip("pandas")
        x = list(X)
        x[10] = None
        assert vorbr.detect(x, missing="skip").change_points == [50]
        s = pd.Series(X, dtype="Float64", index=pd.date_range("2020-01-01", periods=100))
        s.iloc[[0, 60]] = pd.NA
        r = vorbr.detect(s, missing="skip")
        assert r.change_labels == [s.index[50]] and r.segments[0].start_label == s.index[1]
        with pytest.raises(ValueError, match=r"x\[0\] is not a number \(index label"):
            vorbr.detect(s)


class TestTimeAndColumns:
    pd = pytest.importorskip("pandas")

    def test_a_series_must_be_in_time_order(self):
        pd = self.pd
        s = pd.Series(X, index=pd.date_range("2020-01-01", periods=100))
        for shuffled in (s.iloc[::-1], s.sample(frac=1, random_state=3),
                         pd.Series(X, index=pd.period_range("2020-01", periods=100, freq="M")[::-1])):
            with pytest.raises(ValueError, match=r"not in time order.*sort_index\(\)"):
                vorbr.detect(shuffled)
        assert vorbr.detect(s.sample(frac=1, random_state=3).sort_index()) == vorbr.detect(s)
        # An index that is not time may be in any order: it only labels.
        assert vorbr.detect(pd.Series(X, index=range(100, 0, -1))).change_labels == [50]

    def test_a_first_column_of_years_labels_the_rows_as_on_the_command_line(self):
        pd = self.pd
        years = np.arange(1951, 2051)
        frame = pd.DataFrame({"year": years, "level": X})
        r = vorbr.detect(frame, column="level")
        assert r.change_points == [50] and r.change_labels == [2001]
        many = vorbr.detect_many(frame)
        assert list(many) == ["level"] and many["level"] == r
        assert vorbr.detect_many(frame, column=[1])["level"] == r
        # Named, the years are the series, on their own rows.
        alone = vorbr.detect(frame, column="year", changes=1)
        assert alone.change_labels == [alone.change_points[0]]
        days = pd.date_range("2020-01-01", periods=100)
        assert vorbr.detect(pd.DataFrame({"day": days, "level": X}),
                            column=1).change_labels == [days[50]]
        # Columns that do not increase strictly, stand alone, or beside an
        # index of the frame's own label nothing.
        cases = {
            "repeated": pd.DataFrame({"a": np.r_[1, np.arange(1, 100)], "level": X}),
            "falling": pd.DataFrame({"a": np.arange(100, 0, -1), "level": X}),
            "missing": pd.DataFrame({"a": np.r_[np.nan, np.arange(2.0, 101)], "level": X}),
            "words": pd.DataFrame({"a": [f"r{i}" for i in range(100)], "level": X}),
            "own index": pd.DataFrame({"a": years, "level": X}, index=years + 1000),
        }
        for case, f in cases.items():
            labels = vorbr.detect(f, column="level").change_labels
            assert labels == [f.index[50]], case
            numeric = [c for c in f.columns if pd.api.types.is_numeric_dtype(f[c])]
            assert list(vorbr.detect_many(f, missing="skip")) == numeric, case

    def test_columns_by_label_position_or_several(self):
        pd = self.pd
        frame = pd.DataFrame({"when": pd.date_range("2020-01-01", periods=100), "a": X,
                              "b": X[::-1], "name": ["p"] * 100})
        assert vorbr.detect(frame, column=1).change_points == [50]
        assert vorbr.detect(frame, column="b").change_points == [50]
        with pytest.raises(ValueError, match=r"detect_many\(x, column=\['a', 'b'\]\)"):
            vorbr.detect(frame, column=["a", "b"])
        with pytest.raises(ValueError, match=r"neither a column of x nor a position in 0..3"):
            vorbr.detect(frame, column=7)
        many = vorbr.detect_many(frame)
        assert list(many) == ["a", "b"]  # the numeric columns
        assert many["b"] == vorbr.detect(frame, column="b")
        assert list(vorbr.detect_many(frame, column=["b", 1])) == ["b", "a"]
        with pytest.raises(TypeError, match=r"column= chooses columns of a pandas DataFrame"):
            vorbr.detect_many([X, X], column=["a"])
        numbered = pd.DataFrame({5: X, 0: X[::-1]})  # integer labels win over positions
        assert vorbr.detect(numbered, column=0) == vorbr.detect(numbered.iloc[:, 1])
