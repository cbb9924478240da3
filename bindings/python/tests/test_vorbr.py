"""The Python binding: golden cases, the input kinds it takes, its errors
and how it finds the library."""

import array
import os
import subprocess
import sys
import unittest

import vorbr
from vorbr import _library

try:
    import numpy
except ImportError:
    numpy = None

DATA = os.environ.get("VORBR_TEST_DATA",
                      os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "data"))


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


def step_series(n=100, at=51):
    return [((i * 37) % 11) / 10.0 + (4.0 if i + 1 >= at else 0.0) for i in range(n)]


class GoldenCases(unittest.TestCase):
    def test_every_case_bit_for_bit(self):
        cases = read_detect_cases(os.path.join(DATA, "detect.txt"))
        self.assertGreaterEqual(len(cases), 15)
        for c in cases:
            with self.subTest(c["name"]):
                r = vorbr.detect(c["x"], c["cand"], max_segments=c["maxseg"][0])
                self.assertEqual(r.criterion.hex(), c["bestcrit"][0].hex())
                nchange, chpos = c["nchange"][0], c["chpos"][1:]
                self.assertEqual(r.selected, nchange >= 0)
                self.assertEqual(r.change_points, chpos[1:1 + max(nchange, 0)])
                self.assertEqual(r.candidates, c["cand"])
                for b in range(1, r.boundary_count):
                    for a in range(b):
                        self.assertEqual(r.cost(a, b).hex(), c["cell"](a, b - 1).hex(), (a, b))


class Inputs(unittest.TestCase):
    def setUp(self):
        self.x = step_series()
        self.want = vorbr.detect(self.x, max_segments=4)

    def same(self, r):
        self.assertEqual(r.change_points, self.want.change_points)
        self.assertEqual(r.criterion.hex(), self.want.criterion.hex())

    def test_defaults_use_every_position(self):
        self.assertEqual(self.want.candidates, list(range(2, 101)))
        self.assertEqual(self.want.change_points, [51])
        self.assertEqual(self.want.boundary_count, 101)
        self.same(vorbr.detect(self.x, vorbr.every_position(100), max_segments=4))

    def test_buffers_of_doubles(self):
        a = array.array("d", self.x)
        self.same(vorbr.detect(a, max_segments=4))
        self.same(vorbr.detect(memoryview(a), max_segments=4))
        self.same(vorbr.detect(memoryview(a.tobytes()).cast("d"), max_segments=4))  # read-only
        self.same(vorbr.detect(tuple(self.x), max_segments=4))
        self.same(vorbr.detect((v for v in self.x), max_segments=4))

    def test_threads_do_not_change_results(self):
        for threads in (0, 2, 5):
            self.same(vorbr.detect(self.x, max_segments=4, threads=threads))

    def test_cost_matrix_layout(self):
        r = vorbr.detect(self.x, [11, 21, 31], max_segments=3)
        m = r.costs()
        self.assertEqual(len(m), 16)
        for b in range(1, 5):
            for a in range(b):
                self.assertEqual(m[a + (b - 1) * 4], r.cost(a, b))
        with self.assertRaises(IndexError):
            r.cost(2, 2)
        with self.assertRaises(IndexError):
            r.cost(0, 5)

    def test_candidate_helpers(self):
        self.assertEqual(vorbr.every_position(5), [2, 3, 4, 5])
        self.assertEqual(vorbr.regular_grid(10, 3), [4, 7, 10])
        self.assertEqual(vorbr.regular_grid(3, 3), [])
        with self.assertRaisesRegex(ValueError, r"step = 0 is not positive"):
            vorbr.regular_grid(10, 0)


@unittest.skipIf(numpy is None, "numpy is not installed for this interpreter")
class Numpy(unittest.TestCase):
    def test_float64_arrays_are_not_copied(self):
        from vorbr import _doubles
        a = numpy.array(step_series())
        self.assertEqual(_doubles(a)[0], a.ctypes.data)
        a.flags.writeable = False
        self.assertEqual(_doubles(a)[0], a.ctypes.data)

    def test_other_arrays(self):
        x = step_series()
        want = vorbr.detect(x, max_segments=4)
        for a in (numpy.array(x), numpy.repeat(numpy.array(x), 2)[::2], numpy.array(x, dtype=">f8")):
            r = vorbr.detect(a, numpy.arange(2, 101), max_segments=4)
            self.assertEqual(r.change_points, want.change_points)
            self.assertEqual(r.criterion.hex(), want.criterion.hex())
        r = vorbr.detect(numpy.array([0, 0, 0, 9, 9, 9], dtype=numpy.int32), max_segments=2)
        self.assertEqual(r.change_points, [4])
        with self.assertRaisesRegex(ValueError, "one-dimensional"):
            vorbr.detect(numpy.zeros((3, 3)))
        with self.assertRaisesRegex(TypeError, "not an integer type"):
            vorbr.detect(x, numpy.array([2.0, 3.0]))
        with self.assertRaisesRegex(ValueError, r"x\[1\] is not a number"):
            vorbr.detect(numpy.array([1.0, numpy.nan]))


class Errors(unittest.TestCase):
    def test_bad_values_raise_value_error_with_the_library_message(self):
        nan, inf = float("nan"), float("inf")
        ten = list(range(10))
        table = [
            (([],), "series is empty (n = 0)"),
            (([1, 2, nan],), "x[2] is not a number"),
            (([1, inf, 3],), "x[1] = inf is infinite"),
            ((ten, [2, 3, 0]), "candidates[2] = 0 is outside 1..11"),
            ((ten, [2, 5, 4]), "candidates[2] = 4 is less than candidates[1] = 5"),
            ((ten, [2 ** 40]), "candidates[0] = 1099511627776 is outside 1..11"),
            (([1, 2], [2, 2]), "ncand = 2 is more than n - 1 = 1"),
            ((ten, None, -1), "max_segments = -1 is negative"),
            ((ten, None, 2 ** 33), "max_segments = 8589934592 is too large"),
            ((ten, None, 3, -1), "threads = -1 is negative"),
        ]
        for args, message in table:
            with self.subTest(message):
                with self.assertRaises(ValueError) as caught:
                    vorbr.detect(*args)
                self.assertIn(message, str(caught.exception))

    def test_things_that_are_not_numbers_raise_type_error(self):
        with self.assertRaisesRegex(TypeError, r"x\[1\] = 'a' is not a number"):
            vorbr.detect([1.0, "a"])
        with self.assertRaisesRegex(TypeError, "format 'B'"):
            vorbr.detect(b"\x00\x01")
        with self.assertRaisesRegex(TypeError, "format 'f'"):
            vorbr.detect(array.array("f", [1.0, 2.0]))
        with self.assertRaisesRegex(TypeError, r"candidates\[0\] = 2.5 is not an integer"):
            vorbr.detect([1.0, 2.0, 3.0], [2.5])


class LibraryLookup(unittest.TestCase):
    def run_python(self, env):
        code = "import vorbr; print(vorbr.__version__)"
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)

    def test_explicit_path_is_used_and_a_wrong_one_is_an_error(self):
        env = dict(os.environ)
        ok = self.run_python(env)
        self.assertEqual(ok.returncode, 0, ok.stderr)
        self.assertRegex(ok.stdout.strip(), r"^\d+\.\d+\.\d+$")
        env["VORBR_LIBRARY"] = "/nonexistent/libvorbr.so"
        bad = self.run_python(env)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn("/nonexistent/libvorbr.so", bad.stderr)
        self.assertIn("VORBR_LIBRARY", bad.stderr)

    def test_library_is_the_one_named(self):
        given = os.environ.get("VORBR_LIBRARY")
        if given:
            self.assertEqual(os.path.realpath(_library.lib._name), os.path.realpath(given))


if __name__ == "__main__":
    unittest.main()
