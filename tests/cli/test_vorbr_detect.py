#!/usr/bin/env python3
"""Drives vorbr-detect the way a user does: files, pipes, options, bad input.

Usage: test_vorbr_detect.py PATH_TO_VORBR_DETECT [unittest arguments]
Standard library only.
"""
import datetime
import json
import math
import signal
import socket
import shutil
import stat
import statistics
import os
import pty
import random
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

BINARY = None

# Three clear changes of level in 300 observations (true changes at 101 and 201),
# with a fixed draw so that every run sees the same numbers.
_rng = random.Random(7)
LEVELS = [0.0] * 100 + [5.0] * 100 + [-3.0] * 100
SERIES = [round(level + _rng.gauss(0, 1), 6) for level in LEVELS]
TRUE_CHANGES = [101, 201]


def strict_json(text):
    """Parses JSON as the standard has it: NaN and Infinity are refused."""
    def refuse(name):
        raise ValueError(f"{name} is not JSON")
    return json.loads(text, parse_constant=refuse)


def contents(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def run(*args, stdin=None, input_text=None):
    proc = subprocess.run([BINARY, *args], input=input_text, stdin=stdin, capture_output=True, text=True,
                          timeout=120)
    return proc


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text, mode="w"):
        path = os.path.join(self.dir.name, name)
        with open(path, mode) as f:
            f.write(text)
        return path

    def json_of(self, *args, **kw):
        proc = run(*args, "--format", "json", "--quiet", **kw)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return strict_json(proc.stdout)


class Inputs(Workspace):
    def test_file_and_stdin_agree_and_find_the_changes(self):
        text = "\n".join(map(str, SERIES)) + "\n"
        path = self.write("one.txt", text)
        from_file = self.json_of(path)
        from_pipe = self.json_of(input_text=text)
        from_dash = self.json_of("-", input_text=text)
        self.assertEqual(from_file["change_points"], TRUE_CHANGES)
        self.assertEqual(from_pipe["change_points"], TRUE_CHANGES)
        self.assertEqual(from_dash["change_points"], TRUE_CHANGES)
        self.assertEqual(from_pipe["source"], "standard input")
        self.assertEqual(from_file["n"], 300)

    def test_delimiters_headers_and_column_choice(self):
        # (file contents, extra arguments): every one of them must read SERIES.
        start = datetime.date(2024, 1, 1)
        rows = [((start + datetime.timedelta(i)).isoformat(), i, v) for i, v in enumerate(SERIES)]
        cases = {
            "csv, header, default = first numeric column":
                ("date,value\n" + "".join(f"{d},{v}\n" for d, _, v in rows), []),
            "csv, column by name": ("date,id,value\n" + "".join(f"{d},{i},{v}\n" for d, i, v in rows),
                                    ["--column", "value"]),
            "csv, column by number": ("date,id,value\n" + "".join(f"{d},{i},{v}\n" for d, i, v in rows),
                                      ["--column", "3"]),
            "tab, quoted header": ('"id"\t"value"\n' + "".join(f"{i}\t{v}\n" for _, i, v in rows),
                                   ["--column", "value"]),
            "semicolon, no header": ("".join(f"{i};{v}\n" for _, i, v in rows), ["--column", "2"]),
            "spaces, padded, no header": ("".join(f"  {i}    {v}  \n" for _, i, v in rows), ["--column", "2"]),
            "CRLF, byte-order mark, comments, blank lines":
                ("\ufeffvalue\r\n# measured by hand\r\n\r\n" + "".join(f"{v}\r\n" for v in SERIES), []),
            "signs and exponents": ("".join(f"{v:+e}\n" for v in SERIES), []),
        }
        for name, (text, extra) in cases.items():
            with self.subTest(name):
                path = self.write("in.txt", text, mode="w" if "\ufeff" not in text else "w")
                out = self.json_of(path, *extra)
                self.assertEqual(out["n"], 300)
                self.assertEqual(out["change_points"], TRUE_CHANGES)

    def test_column_label_comes_from_the_header(self):
        path = self.write("h.csv", "site,level\n" + "".join(f"s{i},{v}\n" for i, v in enumerate(SERIES)))
        self.assertEqual(self.json_of(path)["column"], "level")


class Formats(Workspace):
    def setUp(self):
        super().setUp()
        self.path = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")

    def test_segments_cover_the_series_and_carry_the_medians(self):
        out = self.json_of(self.path)
        segs = out["segments"]
        self.assertEqual(segs[0]["start"], 1)
        self.assertEqual(segs[-1]["end"], 300)
        for a, b in zip(segs, segs[1:]):
            self.assertEqual(a["end"] + 1, b["start"])
        self.assertEqual([s["start"] for s in segs[1:]], out["change_points"])
        for s in segs:
            values = sorted(SERIES[s["start"] - 1:s["end"]])
            m = len(values)
            median = values[m // 2] if m % 2 else (values[m // 2 - 1] + values[m // 2]) / 2
            self.assertAlmostEqual(s["median"], median, places=12)
            self.assertEqual(s["length"], s["end"] - s["start"] + 1)
        self.assertTrue(out["selected"])
        self.assertIsInstance(out["criterion"], float)

    def test_csv_and_text_say_the_same_as_json(self):
        out = self.json_of(self.path)
        csv = run(self.path, "--format", "csv", "--quiet")
        self.assertEqual(csv.returncode, 0)
        lines = csv.stdout.strip().split("\n")
        self.assertEqual(lines[0], "segment,start,end,length,median")
        rows = [line.split(",") for line in lines[1:]]
        self.assertEqual([int(r[1]) for r in rows], [s["start"] for s in out["segments"]])
        self.assertEqual([float(r[4]) for r in rows], [s["median"] for s in out["segments"]])
        text = run(self.path, "--quiet")
        self.assertEqual(text.returncode, 0)
        self.assertIn("2 change points: 101, 201", text.stdout)
        table = [row for row in (line.split() for line in text.stdout.split("\n"))
                 if len(row) == 5 and row[0].isdigit()]
        self.assertEqual([int(r[1]) for r in table], [s["start"] for s in out["segments"]])

    def test_no_change_point_and_nothing_searched_are_successes_that_say_so(self):
        # (values, extra arguments, outcome, words of the text report)
        rng = random.Random(2)
        noise = [round(rng.gauss(0, 1), 6) for _ in range(200)]
        ends = self.write("ends.txt", "2\n299\n")  # no segment of 5 beside either
        cases = {
            "single value": ([3.0], [], "not_searched", "nothing could be searched"),
            "no listed candidate clear of the ends": (SERIES, ["--candidates", "@" + ends, "--min-size", "5"],
                                                      "not_searched", "nothing could be searched"),
            "a penalty no change can pay": (SERIES, ["--penalty", "1e12"], "no_change", "no change point:"),
            "exactly no change": (noise, ["--changes", "0"], "no_change", "no change point:"),
        }
        for name, (values, extra, outcome, words) in cases.items():
            with self.subTest(name):
                path = self.write("flat.txt", "\n".join(map(str, values)) + "\n")
                text = run(path, "--quiet", *extra)
                self.assertEqual(text.returncode, 0, text.stderr)
                self.assertIn(words, text.stdout)
                out = self.json_of(path, *extra)
                self.assertEqual(out["outcome"], outcome)
                self.assertFalse(out["selected"])
                # The criterion of the answer, as every interface gives it: the
                # cost of the one segment.
                self.assertIsInstance(out["criterion"], (int, float))
                self.assertEqual(out["change_points"], [])
                self.assertEqual(out["segments"], [{"start": 1, "end": len(values), "length": len(values),
                                                    "median": statistics.median(values)}])

    def test_extreme_values_give_valid_json_and_exact_medians(self):
        # The midpoint of -1.5e308 and 1.5e308 is 0, not inf.
        proc = run("--max-segments", "1", "--format", "json", "--quiet", input_text="-1.5e308\n1.5e308\n")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = strict_json(proc.stdout)
        self.assertEqual(out["segments"][0]["median"], 0.0)
        proc = run("--path", "--format", "json", "--quiet", input_text="1e308\n1.7e308\n-1.7e308\n-1e308\n")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        strict_json(proc.stdout)
        self.assertNotIn("inf", proc.stdout.lower())
        self.assertNotIn("nan", proc.stdout.lower())

    def test_threads_do_not_change_the_answer(self):
        one = self.json_of(self.path, "--threads", "1")
        many = self.json_of(self.path, "--threads", "4")
        self.assertEqual(one, many)


class Candidates(Workspace):
    def setUp(self):
        super().setUp()
        self.path = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")

    def test_modes(self):
        grid = self.json_of(self.path, "--candidates", "grid:20")
        self.assertEqual(grid["candidates"]["mode"], "grid:20")
        self.assertEqual(grid["candidates"]["count"], 14)  # 21..281; 1 + 20*k, clear of the ends
        self.assertTrue(all((p - 1) % 20 == 0 for p in grid["change_points"]))
        self.assertEqual(grid["change_points"], TRUE_CHANGES)

        screen = self.json_of(self.path, "--candidates", "screen", "--min-size", "10")
        self.assertEqual(screen["change_points"], TRUE_CHANGES)
        # Every position at least min_size (5) from either end: 6..296.
        self.assertEqual(self.json_of(self.path, "--candidates", "all")["candidates"]["count"], 291)

        # Spreadsheets write a byte-order mark first: accepted here as in series files.
        for name, text in {"plain": "# hand-picked\n50, 101\n150 201\n250\n",
                           "byte-order mark": "\ufeff50\n101\n150\n201\n250\n"}.items():
            with self.subTest(name):
                listed = self.write("c.txt", text)
                chosen = self.json_of(self.path, "--candidates", "@" + listed)
                self.assertEqual(chosen["candidates"]["count"], 5)
                self.assertEqual(chosen["change_points"], TRUE_CHANGES)

    def test_a_long_call_is_announced_first(self):
        # 999 grid positions on 10^5 observations on one thread: a minute or
        # more of scoring, said before it starts; stopped once said.
        path = self.write("long.txt", "\n".join(f"{math.cos(i * i):.6f}" for i in range(100000)) + "\n")
        proc = subprocess.Popen([BINARY, path, "--candidates", "grid:100", "--threads", "1"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        note = proc.stderr.readline()
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=60)
        self.assertRegex(note, r"^vorbr-detect: note: 999 candidate positions on 100000 observations "
                               r"take about \d+ (s|minutes) on 1 thread .*--candidates screen would take")
        quiet = subprocess.Popen([BINARY, path, "--candidates", "grid:100", "--threads", "1", "--quiet"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(1)
        quiet.send_signal(signal.SIGINT)
        _, err = quiet.communicate(timeout=60)
        self.assertNotIn("note:", err)

    def test_long_series_are_screened_by_default(self):
        rng = random.Random(11)
        values = [rng.gauss(0, 1) + (2 if i >= 1500 else 0) for i in range(3000)]
        path = self.write("long.txt", "\n".join(f"{v:.6f}" for v in values) + "\n")
        out = self.json_of(path)
        self.assertEqual(out["candidates"]["mode"], "multiscale")
        self.assertEqual(len(out["change_points"]), 1)
        self.assertLessEqual(abs(out["change_points"][0] - 1501), 5)


class Errors(Workspace):
    def check(self, args, fragments, input_text=None):
        proc = run(*args, input_text=input_text)
        self.assertEqual(proc.returncode, 2, proc.stdout + proc.stderr)
        self.assertEqual(proc.stdout, "")
        lines = proc.stderr.strip().split("\n")
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertTrue(lines[0].startswith("vorbr-detect: "), lines[0])
        for f in fragments:
            self.assertIn(f, lines[0])

    def test_bad_series(self):
        cases = {
            "word": ("1\n2\nabc\n4\n", [], ["bad.txt, line 3, column 1", '"abc" is not a number']),
            "csv field": ("a,b\n1,2\n3,x7\n", ["--column", "b"], ["line 3, column 2 (\"b\")", '"x7"']),
            "empty field": ("a,b\n1,2\n3,\n", ["--column", "b"], ["line 3, column 2", "empty field"]),
            "nan": ("1\nnan\n", [], ["line 2", "NaN"]),
            "NaN in csv": ("1,2\n3,NaN\n", ["--column", "2"], ["line 2, column 2", "NaN"]),
            "infinity": ("1\n-inf\n", [], ["line 2", "infinite"]),
            "overflow": ("1\n1e999\n", [], ["line 2", "outside the range"]),
            "two signs": ("1\n+-5\n", [], ["line 2", '"+-5" is not a number']),
            "two signs, minus first": ("1\n-+5\n", [], ["line 2", '"-+5" is not a number']),
            "empty file": ("", [], ["bad.txt: no observations"]),
            "blank lines only": ("\n \n# nothing\n", [], ["no observations"]),
            "header only": ("value\n", [], ["no observations below the header line"]),
            "unknown column name": ("a,b\n1,2\n", ["--column", "c"], ['unknown column "c"', '"a", "b"']),
            "name without header": ("1,2\n", ["--column", "c"], ['unknown column "c"', "no header"]),
            "unknown column number": ("1,2\n3,4\n", ["--column", "3"], ["unknown column 3", "2 columns"]),
            "short row": ("1,2\n3\n", ["--column", "2"], ["line 2", "no column 2"]),
            "no numeric column": ("a,b\nx,y\n", [], ["line 2", "no numeric column"]),
            "binary": ("\x00\x01\x02garbage\x7f\n", [], ["line 1", "binary"]),
            "a control byte in the header": ("a\x01b\n1\n2\n", [], ["line 1", "binary"]),
            "lines ended by a carriage return alone": ("v\r1\r2\r3\r", [], ["line 1", "carriage return alone"]),
            "decimal points with --decimal-comma": ("1.5\n2.5\n", ["--decimal-comma"],
                                                    ["line 1", '"1.5" has a decimal point']),
            "binary after numbers": ("1\n2\n\x00\x01\n", [], ["line 3", '"??" is not a number']),
        }
        for name, (text, extra, fragments) in cases.items():
            with self.subTest(name):
                path = self.write("bad.txt", text)
                self.check([path, *extra], fragments)
        for encoding in ("utf-16", "utf-16-le", "utf-16-be"):
            with self.subTest(encoding):
                path = self.write("bad.txt", "value\n1\n2\n3\n".encode(encoding), "wb")
                self.check([path], ["line 1", "UTF-16 text"])

    def test_bad_candidate_files(self):
        series = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")
        cases = {
            "beyond n": ("10\n301\n", ["c.txt, line 2, column 1", "301 is out of range", "2 to n = 300"]),
            "position 1": ("1\n", ["line 1", "out of range"]),
            "descending": ("10 40 30\n", ["line 1, column 3", "30 does not come after 40"]),
            "repeated": ("10\n10\n", ["line 2", "does not come after 10"]),
            "not a whole number": ("10\n2.5\n", ["line 2", '"2.5" is not a position']),
            "negative": ("-4\n", ["line 1", '"-4" is not a position']),
        }
        for name, (text, fragments) in cases.items():
            with self.subTest(name):
                self.write("c.txt", text)
                self.check([series, "--candidates", "@" + os.path.join(self.dir.name, "c.txt")], fragments)
        self.check([series, "--candidates", "@" + os.path.join(self.dir.name, "none.txt")], ["cannot open"])
        # A directory is refused in the words used for the series itself.
        self.check([series, "--candidates", "@" + self.dir.name], [self.dir.name + ": is a directory"])
        self.check([self.dir.name], [self.dir.name + ": is a directory"])
        # A grid with no position inside the series is refused, not run to "no change point".
        self.check([series, "--candidates", "grid:1000"], ["grid:1000", "STEP must be below n = 300"])
        self.check([series, "--candidates", "grid:298"], ["grid:298", "no grid position", "--min-size 5"])

    def test_size_that_cannot_be_held_is_refused_before_allocating(self):
        # Every position of 300,000 observations needs a 720 GB cost matrix.
        path = self.write("huge.txt", "1\n2\n" * 150000)
        self.check([path, "--candidates", "all"], ["n = 300000 with 299991 candidates", "GiB", "available"])

    def test_bad_options_and_files(self):
        series = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")
        cases = [
            (["--bogus", series], ['unknown option "--bogus"']),
            ([series, "--format", "xml"], ["expected text, json or csv"]),
            ([series, "--max-segments", "-1"], ["--max-segments"]),
            ([series, "--max-segments", "ten"], ["--max-segments", "whole number"]),
            ([series, "--threads", "-1"], ["--threads"]),
            ([series, "--candidates", "grid:0"], ["STEP"]),
            ([series, "--candidates", "sometimes"], ["expected all, grid:STEP, screen, multiscale or @FILE"]),
            ([series, "--column", "0"], ["numbered from 1"]),
            ([series, "--min-size"], ["needs a value"]),
            ([series, series], ["more than one input file"]),
            ([os.path.join(self.dir.name, "missing.txt")], ["missing.txt: cannot open"]),
            ([self.dir.name], ["is a directory"]),
            ([series, "--svg", os.path.join(self.dir.name, "no", "such", "dir.svg")], ["cannot write"]),
            ([series, "--alpha", "1"], ["--alpha", "between 0 and 1"]),
            ([series, "--alpha", "0"], ["--alpha", "between 0 and 1"]),
            ([series, "--alpha", "x"], ["--alpha", "expected a number"]),
            ([series, "--penalty", "-1"], ["--penalty", ">= 0, or module"]),
            ([series, "--penalty", "nan"], ["--penalty"]),
            ([series, "--penalty", "inf"], ["--penalty"]),
            ([series, "--changes", "-2"], ["--changes", "whole number"]),
            ([series, "--alpha", "0.1", "--changes", "2"], ["--changes and --alpha", "give one of them"]),
            ([series, "--ties", "first"], ["expected random or sort"]),
            ([series, "--independent=yes"], ["takes no value"]),
            ([series, "--min-size", "x"], ["--min-size", "whole number"]),
        ]
        for args, fragments in cases:
            with self.subTest(" ".join(args)):
                self.check(args, fragments)

    def test_picture_is_never_written_over_the_input(self):
        path = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")
        before = open(path).read()
        self.check([path, "--svg", path], ["is the input file"])
        self.assertEqual(open(path).read(), before)

    def test_a_line_too_long_to_be_a_number_is_refused(self):
        path = self.write("long.txt", "1\n" + "9" * (17 << 20) + "\n")
        self.check([path], ["line 2", "longer than 16 MiB"])

    def test_random_bytes_never_crash(self):
        rng = random.Random(5)
        pieces = ["1", "2.5", "-3e2", ",", ";", "\t", " ", "\n", "\r", "nan", "inf", "x", '"', "#", "1e400",
                  "\x00", "\xff", "--", "+", "e"]
        for trial in range(60):
            text = "".join(rng.choice(pieces) for _ in range(rng.randint(0, 80)))
            path = self.write("fuzz.txt", text)
            proc = subprocess.run([BINARY, path, "--quiet"], capture_output=True, timeout=60)
            with self.subTest(trial=trial, text=text):
                self.assertIn(proc.returncode, (0, 2), proc.stderr)
                if proc.returncode == 2:
                    self.assertEqual(proc.stderr.count(b"\n"), 1)

    def test_a_terminal_on_standard_input_is_not_waited_on(self):
        main, other = pty.openpty()
        try:
            proc = subprocess.run([BINARY], stdin=other, capture_output=True, text=True, timeout=30)
        finally:
            os.close(main)
            os.close(other)
        self.assertEqual(proc.returncode, 2)
        self.assertIn("no input", proc.stderr)


class DemoAndPicture(Workspace):
    def test_demo_says_where_the_true_changes_are(self):
        proc = run("--demo")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("true change points of the demo series: 151, 301, 451", proc.stdout)
        out = strict_json(run("--demo", "--format", "json").stdout)
        self.assertEqual(out["true_change_points"], [151, 301, 451])
        # Every change found is a true one; the module's own choice finds all three.
        self.assertGreaterEqual(len(out["change_points"]), 2)
        for found in out["change_points"]:
            self.assertTrue(any(abs(found - true) <= 5 for true in out["true_change_points"]), out["change_points"])
        module = strict_json(run("--demo", "--format", "json", "--penalty", "module").stdout)
        self.assertEqual(module["change_points"], [151, 301, 451])

    def test_svg_is_well_formed_and_shows_the_answer(self):
        # A file name that would break the XML if it were not escaped.
        path = self.write("a&b <c> 'd'.csv", "value\n" + "\n".join(map(str, SERIES)) + "\n")
        svg = os.path.join(self.dir.name, "out.svg")
        proc = run(path, "--svg", svg)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        root = ET.parse(svg).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(root.tag, ns + "svg")
        title = root.find(ns + "text").text
        self.assertIn("a&b <c> 'd'.csv", title)
        self.assertIn("2 change points", title)
        groups = {g.get("stroke"): g for g in root.iter(ns + "g")}
        change_lines = groups["#d62728"].findall(ns + "line")
        median_bars = groups["#ff7f0e"].findall(ns + "line")
        self.assertEqual(len(change_lines), 2)
        self.assertEqual(len(median_bars), 3)
        # Each change line sits between its neighbours in the picture's x order.
        xs = sorted(float(line.get("x1")) for line in change_lines)
        self.assertLess(xs[0], xs[1])
        points = root.find(ns + "polyline").get("points").split()
        self.assertEqual(len(points), 300)
        labels = [t.text for t in root.iter(ns + "text")]
        self.assertIn("observation", labels)
        self.assertIn("100", labels)

    def test_long_series_are_drawn_as_an_envelope(self):
        values = [float(i % 97) for i in range(50000)]
        path = self.write("long.txt", "\n".join(map(str, values)) + "\n")
        svg = os.path.join(self.dir.name, "long.svg")
        proc = run(path, "--svg", svg, "--candidates", "grid:5000", "--quiet")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        points = ET.parse(svg).getroot().find("{http://www.w3.org/2000/svg}polyline").get("points").split()
        self.assertLessEqual(len(points), 2000)
        self.assertLess(os.path.getsize(svg), 200000)

    def test_demo_picture(self):
        svg = os.path.join(self.dir.name, "demo.svg")
        proc = run("--demo", "--svg", svg)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("picture written to", proc.stderr)
        root = ET.parse(svg).getroot()
        greens = [g for g in root.iter("{http://www.w3.org/2000/svg}g") if g.get("stroke") == "#2ca02c"]
        self.assertEqual(len(greens[0].findall("{http://www.w3.org/2000/svg}line")), 3)


class Progress(Workspace):
    """The bar shows on a terminal for work over a second, never in a pipe or with --quiet."""

    def slow_input(self):
        # Several seconds of work; a quarter of it when the binary itself is
        # slow (VORBR_CLI_SLOW_BUILD, under ThreadSanitizer).
        rng = random.Random(3)
        values = [rng.gauss(0, 1) for _ in range(1200 if os.environ.get("VORBR_CLI_SLOW_BUILD") else 6000)]
        return self.write("slow.txt", "\n".join(f"{v:.5f}" for v in values) + "\n")

    def run_with_terminal_stderr(self, *args):
        main, other = pty.openpty()
        proc = subprocess.Popen([BINARY, *args], stdout=subprocess.PIPE, stderr=other)
        os.close(other)
        seen = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        proc.wait(timeout=120)
        os.close(main)
        return proc, seen.decode(errors="replace")

    def test_bar_on_a_terminal_only(self):
        path = self.slow_input()
        step = "4" if os.environ.get("VORBR_CLI_SLOW_BUILD") else "8"
        args = [path, "--candidates", "grid:" + step, "--threads", "1"]  # several seconds of work
        proc, seen = self.run_with_terminal_stderr(*args)
        self.assertEqual(proc.returncode, 0)
        self.assertRegex(seen, r"(ranking|scoring|searching) +\[")
        self.assertIn("left", seen)
        shown = [int(p) for p in re.findall(r"\] +(\d+)%", seen)]
        self.assertTrue(shown)
        self.assertEqual(shown, sorted(shown), "the bar went backwards")
        _, quiet = self.run_with_terminal_stderr(*args, "--quiet")
        self.assertEqual(quiet, "")
        piped = run(*args)
        self.assertEqual(piped.returncode, 0)
        self.assertEqual(piped.stderr, "")


class Selection(Workspace):
    """The library's selection options, as the command line passes them on."""

    def setUp(self):
        super().setUp()
        self.path = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")

    def test_each_way_of_choosing_the_number_of_changes(self):
        default = self.json_of(self.path)
        self.assertEqual(default["change_points"], TRUE_CHANGES)
        self.assertTrue(default["penalty_source"])
        self.assertGreater(default["penalty"], 0)
        self.assertGreaterEqual(default["dependence_factor"], 1)
        self.assertEqual(default["max_segments"] >= 3, True)
        for k in (1, 2, 4):
            with self.subTest(changes=k):
                out = self.json_of(self.path, "--changes", str(k))
                self.assertEqual(len(out["change_points"]), k)
                self.assertIsNone(out["penalty"])  # none applies: the count is given
        self.assertGreater(len(self.json_of(self.path, "--penalty", "0")["change_points"]), 2)
        module = self.json_of(self.path, "--penalty", "module")
        self.assertEqual(module["change_points"], TRUE_CHANGES)
        self.assertEqual(module["min_size"], 1)
        for alpha in ("0.5", "0.001"):
            out = self.json_of(self.path, "--alpha", alpha)
            self.assertEqual(out["change_points"], TRUE_CHANGES, alpha)
        self.assertLessEqual(self.json_of(self.path, "--alpha", "0.5")["penalty"],
                             self.json_of(self.path, "--alpha", "0.001")["penalty"])
        self.assertEqual(self.json_of(self.path, "--independent")["dependence_factor"], 1)
        self.assertEqual(self.json_of(self.path, "--ties", "sort")["change_points"], TRUE_CHANGES)

    def test_min_size_and_the_cap_bind_the_search(self):
        for m in (1, 40, 95):
            with self.subTest(min_size=m):
                out = self.json_of(self.path, "--min-size", str(m), "--changes", "2")
                self.assertEqual(out["min_size"], m)
                self.assertTrue(all(s["length"] >= m for s in out["segments"]), out["segments"])
        capped = self.json_of(self.path, "--max-segments", "2")
        self.assertEqual(capped["max_segments"], 2)
        self.assertEqual(len(capped["change_points"]), 1)
        self.assertTrue(capped["cap_reached"])
        text = run(self.path, "--max-segments", "2", "--quiet").stdout
        self.assertIn("the answer sits at the cap of 2 segments", text)
        self.assertFalse(self.json_of(self.path)["cap_reached"])
        self.assertIn("at most 1 segment searched", run(self.path, "--max-segments", "1", "--quiet").stdout)

    def test_path_in_every_format(self):
        out = self.json_of(self.path, "--path")
        path = out["path"]
        self.assertEqual([p["changes"] for p in path], list(range(len(path))))
        self.assertGreaterEqual(len(path), 3)
        self.assertEqual(path[0]["change_points"], [])
        self.assertEqual(path[2]["change_points"], TRUE_CHANGES)
        costs = [p["cost"] for p in path if p["cost"] is not None]
        self.assertEqual(costs, sorted(costs, reverse=True))  # more changes never cost more
        k = len(out["change_points"])
        chosen = path[k]["penalty_range"]
        self.assertLessEqual(chosen["low"], out["penalty"])
        self.assertTrue(chosen["high"] is None or out["penalty"] < chosen["high"])
        self.assertIsNone(path[0]["penalty_range"]["high"] if k == 0 else None)
        csv = run(self.path, "--path", "--format", "csv", "--quiet").stdout.strip().split("\n")
        self.assertEqual(csv[0], "changes,cost,penalty_low,penalty_high,change_points")
        self.assertEqual(len(csv) - 1, len(path))
        self.assertEqual(csv[3].split(",")[4], "101 201")
        self.assertEqual(float(csv[1].split(",")[1]), path[0]["cost"])
        text = run(self.path, "--path", "--quiet").stdout
        self.assertIn("path: least total cost for each number of change points k", text)
        self.assertIn("101, 201", text.split("path:")[1])
        self.assertNotIn("path", self.json_of(self.path))


class OutputFiles(Workspace):
    """--svg writes a regular file, or a link's target, and nothing else."""

    def setUp(self):
        super().setUp()
        self.series = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")

    def leftovers(self, directory=None):
        return [f for f in os.listdir(directory or self.dir.name) if f.startswith(".vorbr-")]

    def test_refuses_what_is_not_a_regular_file(self):
        fifo = os.path.join(self.dir.name, "pipe.svg")
        os.mkfifo(fifo)
        sock_path = os.path.join(self.dir.name, "sock.svg")
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(sock_path)
        self.addCleanup(sock.close)
        folder = os.path.join(self.dir.name, "folder.svg")
        os.mkdir(folder)
        link_to_fifo = os.path.join(self.dir.name, "to-pipe.svg")
        os.symlink(fifo, link_to_fifo)
        for target, kind in ((fifo, "a named pipe"), (sock_path, "a socket"), (folder, "a directory"),
                             (link_to_fifo, "a named pipe")):
            with self.subTest(kind=kind, target=target):
                proc = run(self.series, "--svg", target, "--quiet", "--format", "json")
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(proc.stdout, "")  # refused before any work
                self.assertIn(f"cannot write: it is {kind}", proc.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertTrue(stat.S_ISSOCK(os.lstat(sock_path).st_mode))
        self.assertTrue(os.path.islink(link_to_fifo))
        self.assertEqual(self.leftovers(), [])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("mknod"),
                         "needs root for a private mount namespace and device nodes")
    def test_a_device_node_is_never_replaced(self):
        # A private mount namespace with a tmpfs of its own, so the device
        # node made for the test lives and dies with it.
        mount = os.path.join(self.dir.name, "mnt")
        os.mkdir(mount)
        script = ('mount -t tmpfs none "$1" && mknod "$1/null" c 1 3 && ln -s null "$1/link" || exit 99; '
                  'for t in null link; do "$2" --demo --quiet --svg "$1/$t" >/dev/null 2>"$1/err"; '
                  'echo "$t $? $(cat "$1/err")"; done; '
                  '[ -c "$1/null" ] && [ -L "$1/link" ] && echo intact; ls -A "$1"')
        proc = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", mount, BINARY],
                              capture_output=True, text=True, timeout=60)
        if proc.returncode == 99 or "Operation not permitted" in proc.stderr:
            self.skipTest("no mount namespace here: " + proc.stderr.strip())
        lines = proc.stdout.strip().split("\n")
        for line in lines[:2]:
            self.assertRegex(line, r"^(null|link) 2 vorbr-detect: .*: cannot write: it is a device")
        self.assertEqual(lines[2], "intact")
        self.assertNotIn(".vorbr-", proc.stdout)

    def test_a_symbolic_link_is_followed_and_kept(self):
        sub = os.path.join(self.dir.name, "pictures")
        os.mkdir(sub)
        target = os.path.join(sub, "target.svg")
        self.write(os.path.join("pictures", "target.svg"), "old")
        os.chmod(target, 0o640)
        link = os.path.join(self.dir.name, "link.svg")
        os.symlink(os.path.join("pictures", "target.svg"), link)  # relative to the link
        dangling = os.path.join(self.dir.name, "dangling.svg")
        os.symlink(os.path.join("pictures", "new.svg"), dangling)
        chain = os.path.join(self.dir.name, "chain.svg")
        os.symlink("link.svg", chain)
        for name in (link, dangling, chain):
            with self.subTest(link=name):
                proc = run(self.series, "--svg", name, "--quiet")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertTrue(os.path.islink(name))
                ET.parse(name)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)  # the file's own mode kept
        self.assertTrue(os.path.isfile(os.path.join(sub, "new.svg")))
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(self.leftovers(sub), [])

    def test_every_legal_file_name_length(self):
        for length in (1, 200, 246, 250, 255):
            with self.subTest(length=length):
                name = os.path.join(self.dir.name, ("p" * (length - 4) + ".svg")[-length:])
                proc = run(self.series, "--svg", name, "--quiet")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                ET.parse(name)
        proc = run(self.series, "--svg", os.path.join(self.dir.name, "p" * 256), "--quiet")
        self.assertEqual(proc.returncode, 2)
        self.assertIn("File name too long", proc.stderr)
        self.assertEqual(self.leftovers(), [])

    def test_the_runs_own_files_are_never_replaced(self):
        # Each case: a shell command line (S the series, C a candidate file,
        # OUT and LOG files the streams go to) and the words of the refusal.
        cand = self.write("c.txt", "101 201\n")
        cases = {
            "standard input": ('"$B" --svg "$S" < "$S"', "it is standard input"),
            "the candidate file": ('"$B" "$S" --candidates "@$C" --svg "$C"', "it is the candidate file"),
            "the input by a second name": ('ln "$S" "$S.2"; "$B" "$S" --svg "$S.2"', "it is the input file"),
            "standard output": ('"$B" "$S" --svg /dev/stdout > "$OUT"', "it is standard output"),
            "standard output by its descriptor": ('"$B" "$S" --svg /proc/self/fd/1 > "$OUT"',
                                                  "it is standard output"),
            "standard error": ('"$B" "$S" --svg /dev/stderr 2>> "$LOG"', "it is standard error"),
            "standard output, a pipe": ('"$B" "$S" --svg /dev/stdout | cat > "$OUT"',
                                        "it is standard output (a pipe)"),
        }
        for name, (command, words) in cases.items():
            with self.subTest(name):
                out, log = self.write("out.txt", "answer\n"), self.write("log.txt", "log\n")
                before = {p: contents(p, "rb") for p in (self.series, cand)}
                env = dict(os.environ, B=BINARY, S=self.series, C=cand, OUT=out, LOG=log)
                proc = subprocess.run(["sh", "-c", command + "; echo $? >&2"], env=env, capture_output=True,
                                      text=True, timeout=60)
                self.assertIn(words, proc.stderr + contents(log))
                for p, text in before.items():
                    self.assertEqual(contents(p, "rb"), text, p)
                self.assertFalse(contents(out).startswith("<"), "the answer was replaced by the picture")
                self.assertTrue(contents(log).startswith("log"))
                self.assertEqual(self.leftovers(), [])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root to run as another user")
    def test_only_files_the_caller_may_write_are_replaced(self):
        # As an unprivileged user in a world-writable directory, sticky or not.
        caller = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        os.chmod(self.dir.name, 0o755)
        os.chmod(self.series, 0o644)
        for mode in (0o1777, 0o777):
            with self.subTest(directory=oct(mode)):
                shared = tempfile.mkdtemp(dir=self.dir.name)
                os.chmod(shared, mode)
                mine_read_only = os.path.join(shared, "read-only.svg")
                theirs = os.path.join(shared, "theirs.svg")
                for path, owner, file_mode in ((mine_read_only, 65534, 0o444), (theirs, 0, 0o666)):
                    with open(path, "w") as f:
                        f.write("old")
                    os.chown(path, owner, 65534)
                    os.chmod(path, file_mode)
                for path, words in ((mine_read_only, "it is read-only (mode 0444)"),
                                    (theirs, "it belongs to another user (uid 0)")):
                    proc = subprocess.run([*caller, BINARY, self.series, "--quiet", "--svg", path],
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual(proc.returncode, 2, proc.stderr)
                    self.assertEqual(proc.stdout, "")  # refused before any work
                    self.assertIn(words, proc.stderr)
                    self.assertEqual(contents(path), "old")
                self.assertEqual(os.stat(theirs).st_uid, 0)
                new = os.path.join(shared, "new.svg")
                for _ in range(2):  # made, then replaced: the caller's own file
                    proc = subprocess.run([*caller, BINARY, self.series, "--quiet", "--svg", new],
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    ET.parse(new)
                self.assertEqual(os.stat(new).st_uid, 65534)
                self.assertEqual(self.leftovers(shared), [])

    def test_no_picture_when_the_answer_cannot_be_printed(self):
        svg = os.path.join(self.dir.name, "out.svg")
        with open("/dev/full", "w") as full:
            proc = subprocess.run([BINARY, self.series, "--svg", svg], stdout=full, stderr=subprocess.PIPE,
                                  text=True, timeout=60)
        self.assertEqual(proc.returncode, 2)
        self.assertIn("cannot write to standard output: No space left on device", proc.stderr)
        self.assertFalse(os.path.exists(svg))
        self.assertEqual(self.leftovers(), [])


class Streams(Workspace):
    """A reader that closes standard output early ends the tool quietly with status 3."""

    def run_into_closed_pipe(self, args, restore_signals):
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader is gone before the first byte
        try:
            proc = subprocess.run([BINARY, *args], stdout=write_end, stderr=subprocess.PIPE, text=True,
                                  timeout=60, restore_signals=restore_signals)
        finally:
            os.close(write_end)
        return proc

    def test_closed_pipe_whatever_the_sigpipe_disposition(self):
        svg = os.path.join(self.dir.name, "never.svg")
        for restore in (True, False):  # SIGPIPE default, or inherited as ignored
            for args in (["--demo", "--quiet", "--svg", svg], ["--help"], ["--version"],
                         ["--demo", "--quiet", "--format", "json", "--path"]):
                with self.subTest(default_sigpipe=restore, args=args):
                    proc = self.run_into_closed_pipe(args, restore)
                    self.assertEqual(proc.returncode, 3, proc.stderr)
                    self.assertEqual(proc.stderr, "")
        self.assertFalse(os.path.exists(svg))

    def test_an_interrupt_stops_the_detection_and_draws_nothing(self):
        # Every position of 3000 observations on one thread: seconds of
        # scoring, interrupted once it is under way.
        path = self.write("long.txt", "\n".join(str(math.cos(i * i)) for i in range(3000)) + "\n")
        svg = os.path.join(self.dir.name, "never.svg")
        proc = subprocess.Popen([BINARY, path, "--candidates", "all", "--threads", "1", "--svg", svg],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, -signal.SIGINT, err)
        self.assertEqual(out, "")
        self.assertIn("stopped by an interrupt; no picture written", err)
        self.assertFalse(os.path.exists(svg))
        self.assertEqual([f for f in os.listdir(self.dir.name) if f.startswith(".vorbr-")], [])

    def test_head_reads_what_it_wants(self):
        proc = subprocess.run(f'"{BINARY}" --demo --path --quiet | head -n 1', shell=True, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, "demo series: 600 observations (built-in series)\n")
        self.assertEqual(proc.stderr, "")


class Wording(Workspace):
    def test_counts_and_ordinals_read_right(self):
        one = self.write("one.txt", "4\n")
        text = run(one, "--quiet").stdout
        self.assertIn("1 observation (", text)
        self.assertIn("0 positions", text)
        series = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")
        cases = {"1": "every position", "2": "every 2nd position", "3": "every 3rd position",
                 "11": "every 11th position", "21": "every 21st position"}
        for step, words in cases.items():
            with self.subTest(step=step):
                self.assertIn(words, run(series, "--candidates", "grid:" + step, "--quiet").stdout)
NILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "nile.csv")


class ReadingAsMeant(Workspace):
    """Which column is read, labels, missing values, decimal commas, the header rule."""

    def read(self, text, *args):
        """(JSON report, standard error) of a successful run on `text`."""
        path = self.write("in.txt", text)
        proc = run(path, "--format", "json", *args)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout), proc.stderr

    def one_segment(self, text, *args):
        """(n, median) of `text` read as one segment: shows the values were read as meant."""
        out, err = self.read(text, "--max-segments", "1", *args)
        self.assertEqual(len(out["segments"]), 1)
        return out["n"], out["segments"][0]["median"], err

    def test_nile_reads_flow_with_years_as_labels(self):
        proc = run(NILE, "--format", "json")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = json.loads(proc.stdout)
        self.assertEqual(out["column"], "flow")
        self.assertEqual(out["n"], 100)
        self.assertEqual(out["labels"], {"column": "year", "kind": "number"})
        self.assertEqual(len(out["change_labels"]), len(out["change_points"]))
        for p, label in zip(out["change_points"], out["change_labels"]):
            self.assertEqual(int(label), 1870 + p)
        notes = proc.stderr.strip().split("\n")
        self.assertEqual(len(notes), 1, proc.stderr)
        self.assertIn('column 2 ("flow")', notes[0])
        self.assertIn('column 1 ("year")', notes[0])
        self.assertIn("increases strictly", notes[0])
        # --column 1 still reads the years, and --quiet silences the note.
        years = run(NILE, "--format", "json", "--column", "1", "--quiet")
        self.assertEqual(json.loads(years.stdout)["column"], "year")
        self.assertEqual(years.stderr, "")

    def test_nile_has_one_change_in_1899(self):
        # The known answer for this series: one change, at 1899 (row 29).
        out = self.json_of(NILE)
        self.assertEqual(out["change_points"], [29])
        self.assertEqual(out["change_labels"], [1899])

    def test_which_column_is_read(self):
        values = "".join(f"{v}\n" for v in SERIES)
        days = [f"2024-{1 + i // 28:02d}-{1 + i % 28:02d}" for i in range(300)]
        cases = {
            # name: (text, args, column read, label column, label kind, words in the note)
            "index then values": ("t,v\n" + "".join(f"{i + 1},{v}\n" for i, v in enumerate(SERIES)), [],
                                  "v", "t", "number", ['column 2 ("v")', 'column 1 ("t")']),
            "increasing dates": ("day;level\n" + "".join(f"{d};{v}\n" for d, v in zip(days, SERIES)), [],
                                 "level", "day", "date", ["row labels"]),
            "a first column that does not increase is read":
                ("a,b\n" + "".join(f"{v},{i % 7}\n" for i, v in enumerate(SERIES)), [],
                 "a", None, None, ['column 1 ("a")', "does not increase strictly"]),
            "one column": ("value\n" + values, [], "value", None, None, []),
            "an index, a text column, values":
                ("t,site,v\n" + "".join(f"{i + 1},s{i % 3},{v}\n" for i, v in enumerate(SERIES)), [],
                 "v", "t", "number", ['column 3 ("v")', 'column 1 ("t")']),
            "the index labels a column chosen by name":
                ("t,v,w\n" + "".join(f"{i + 1},{v},1\n" for i, v in enumerate(SERIES)), ["--column", "v"],
                 "v", "t", "number", ["row labels"]),
        }
        for name, (text, args, column, label_column, kind, words) in cases.items():
            with self.subTest(name):
                out, err = self.read(text, *args)
                self.assertEqual(out["column"], column)
                self.assertEqual(out["n"], 300)
                if column in ("v", "level", "value"):
                    self.assertEqual(out["change_points"], TRUE_CHANGES)
                self.assertEqual(out.get("labels", {}).get("column"), label_column)
                self.assertEqual(out.get("labels", {}).get("kind"), kind)
                for w in words:
                    self.assertIn(w, err)
                self.assertLessEqual(len(err.strip().split("\n")), 1, err)

    def test_the_column_meant_is_never_swapped_for_one_that_parses(self):
        cases = {
            "a bad value below": ("year,flow\n1871,1120\n1872,x\n1873,1100\n", 'line 3, column 2 ("flow")'),
            "a bad first value": ("year,flow\n1871,x\n1872,1160\n1873,1100\n", 'line 2, column 2 ("flow")'),
        }
        for name, (text, where) in cases.items():
            with self.subTest(name):
                proc = run(self.write("bad.csv", text))
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stdout, "")
                for w in [where, '"x" is not a number', "increases strictly", "--column"]:
                    self.assertIn(w, proc.stderr)

    def test_time_column_labels_each_change_point(self):
        stamps = [f"2021-03-{1 + i // 24:02d}T{i % 24:02d}:00:00Z" for i in range(300)]
        text = "site,value,when\n" + "".join(f"s,{v},{w}\n" for v, w in zip(SERIES, stamps))
        for choice in ("when", "3"):
            with self.subTest(choice):
                out, _ = self.read(text, "--time-column", choice)
                self.assertEqual(out["column"], "value")
                self.assertEqual(out["labels"], {"column": "when", "kind": "date-time"})
                self.assertEqual(out["change_points"], TRUE_CHANGES)
                self.assertEqual(out["change_labels"], [stamps[100], stamps[200]])
        # The forms ISO 8601 allows: offsets, fractions, a space for the 'T'.
        forms = ["2024-02-29", "2024-02-29T23:59", "2024-02-29 23:59:59.125", "2024-02-29T23:59:59+01:00",
                 "2024-02-29T23:59:59.5-05:30", "1871", "-2.5"]
        for form in forms:
            with self.subTest(form):
                out, _ = self.read(f"t;v\n{form};1\n{form};2\n", "--time-column", "t")
                self.assertEqual(out["labels"]["column"], "t")

    def test_bad_time_columns(self):
        cases = {
            "not a date": ("t,v\n2024-02-30,1\n", ["--time-column", "t"],
                           ["line 2, column 1", '"2024-02-30" is neither a number nor a date or time']),
            "kinds mixed": ("t,v\n2024-01-01,1\n5,2\n", ["--time-column", "1"],
                            ["line 3", "is a number, but the labels above are of kind date"]),
            "same column": ("t,v\n1,2\n", ["--time-column", "v", "--column", "v"], ["same column"]),
            "unknown": ("t,v\n1,2\n", ["--time-column", "when"], ['--time-column: unknown column "when"']),
            "missing label": ("t,v\n1,2\nNA,3\n", ["--time-column", "t"], ["line 3", "missing label", "--missing skip"]),
        }
        for name, (text, args, words) in cases.items():
            with self.subTest(name):
                path = self.write("t.csv", text)
                proc = run(path, *args, "--quiet")
                self.assertEqual(proc.returncode, 2, proc.stdout)
                for w in words:
                    self.assertIn(w, proc.stderr)

    def test_missing_values_are_refused_by_default_with_a_way_out(self):
        cases = {
            "NA": ("1\n2\nNA\n4\n", "line 3, column 1"),
            "blank line between values": ("1\n2\n\n4\n", "line 3: blank line"),
            "empty field": ("a,b\n1,2\n3,\n", "line 3, column 2"),
            "null": ("1\nnull\n", "line 2"),
        }
        for name, (text, where) in cases.items():
            with self.subTest(name):
                proc = run(self.write("m.txt", text), "--column", "2" if "," in text else "1")
                self.assertEqual(proc.returncode, 2)
                self.assertIn(where, proc.stderr)
                self.assertIn("missing value", proc.stderr)
                self.assertIn("--missing skip", proc.stderr)

    def test_skipped_rows_keep_their_positions_and_labels(self):
        # Rows 10, 20, 150 and 250 are missing in four spellings; the changes
        # stay at rows 101 and 201, with their own labels.
        gaps = {10: "NA", 20: "", 150: "null", 250: "NaN"}
        rows = [f"{1900 + i},{gaps.get(i + 1, v)}\n" for i, v in enumerate(SERIES)]
        text = "\n" + "year,value\n" + "".join(rows) + "\n\n"
        out, err = self.read(text, "--missing", "skip")
        self.assertEqual(out["n"], 296)
        self.assertEqual(out["skipped"], 4)
        self.assertEqual(out["change_points"], TRUE_CHANGES)
        self.assertEqual(out["change_labels"], [2000, 2100])
        self.assertEqual([(s["start"], s["end"]) for s in out["segments"]], [(1, 100), (101, 200), (201, 300)])
        self.assertIn("4 rows with a missing value skipped", err)
        # One column: a blank line is a missing row too, not nothing.
        one = "\n".join("" if i + 1 in gaps else str(v) for i, v in enumerate(SERIES)) + "\n"
        out, _ = self.read(one, "--missing", "skip")
        self.assertEqual((out["n"], out["change_points"]), (296, TRUE_CHANGES))
        # A candidate file lists rows too; a skipped row cannot start a segment.
        listed = self.write("c.txt", "50 101 150\n201\n")
        proc = run(self.write("m.csv", "year,value\n" + "".join(rows)), "--missing", "skip",
                   "--candidates", "@" + listed, "--quiet")
        self.assertEqual(proc.returncode, 2)
        self.assertIn("row 150 has a missing value", proc.stderr)
        listed = self.write("c.txt", "50 101 151\n201\n")
        out, _ = self.read("year,value\n" + "".join(rows), "--missing", "skip", "--candidates", "@" + listed)
        self.assertEqual(out["change_points"], TRUE_CHANGES)
        # Nothing left to read.
        proc = run(self.write("none.txt", "NA\nNA\n"), "--missing", "skip")
        self.assertEqual(proc.returncode, 2)
        self.assertIn("every row's value is missing", proc.stderr)

    def test_decimal_commas_read_when_unambiguous(self):
        cases = {
            # name: (text, args, n, median)
            "one column": ("0,171289\n0,2\n-0,35\n", [], 3, 0.171289),
            "one column, some whole": ("0,5\n3\n1,25\n", [], 3, 1.25),
            "semicolons with a header": ("t;v\n1;0,5\n2;0,7\n3;1,5\n", [], 3, 0.7),
            "tabs": ("1\t2,5\n2\t2,75\n3\t3e0\n", [], 3, 2.75),
            "spaces": ("1 2,5\n2 2,75\n3 3\n", [], 3, 2.75),
            "a grouping-like value beside clear ones": ("v\n1,234\n0,5\n2,5\n", [], 3, 1.234),
            "forced": ("1,234\n2,345\n3,456\n", ["--decimal-comma"], 3, 2.345),
            "forced, columns by semicolon": ("a;b\n1;1,5\n2;2,5\n3;3,5\n", ["--decimal-comma", "--column", "b"],
                                             3, 2.5),
            "decimal points are not affected": ("1.5\n2.5\n3.5\n", [], 3, 2.5),
            "comma-separated whole numbers stay columns": ("1,2,5\n2,3,6\n3,4,7\n", ["--column", "3"], 3, 6.0),
            "E notation among decimal commas": ("0,5\n1,5\n0,25\n2,75\n0,5\n1,5\n1,5E-3\n", [], 7, 0.5),
            "E notation throughout": ("1,5E-3\n2,5E-3\n0,5E-3\n2,1E-3\n", [], 4, 0.0018),
            "a missing value among decimal commas": ("0,5\nNA\n1,5\n2,5\n", ["--missing", "skip"], 3, 1.5),
        }
        for name, (text, args, n, median) in cases.items():
            with self.subTest(name):
                got_n, got_median, _ = self.one_segment(text, *args)
                self.assertEqual(got_n, n)
                self.assertAlmostEqual(got_median, median, places=12)
        _, _, note = self.one_segment("0,171289\n0,2\n")
        self.assertIn("decimal comma", note)

    def test_a_row_that_breaks_the_labels_is_named(self):
        dates = ["2021-02-26", "2021-02-27", "2021-02-28", "2021-03-01", "2021-03-02", "2021-03-03"]
        cases = {
            "an invalid date": (3, "2021-02-29", '"2021-02-29", neither a number nor a valid date'),
            "a repeated date": (4, "2021-03-01", '"2021-03-01", which does not come after "2021-03-01"'),
            "a number among dates": (3, "17", '"17", a number below labels of kind date'),
        }
        for name, (at, label, words) in cases.items():
            with self.subTest(name):
                rows = list(dates)
                rows[at] = label
                text = "date,v\n" + "".join(f"{d},{i % 3}\n" for i, d in enumerate(rows))
                out, err = self.read(text, "--max-segments", "1")
                self.assertNotIn("labels", out)
                self.assertIn(f'column 1 ("date") is not taken as row labels: line {at + 2} has {words}', err)

    def test_one_line_in_e_notation_keeps_an_export_read_as_written(self):
        rng = random.Random(3)
        values = [0.1 + rng.random() / 10 for _ in range(30)] + [0.9 + rng.random() / 10 for _ in range(30)]
        lines = [f"{v:.6f}".replace(".", ",") for v in values]
        lines[12] = "1,23E-05"
        out, _ = self.read("\n".join(lines) + "\n")
        self.assertEqual(out["n"], 60)
        self.assertEqual(out["change_points"], [31])
        for segment in out["segments"]:
            self.assertNotEqual(segment["median"], round(segment["median"]))

    def test_decimal_commas_refused_when_ambiguous(self):
        cases = {
            "thousands or decimals": ("1,234\n2,345\n", [], ["line 1", '"1,234"', "--decimal-comma"]),
            "with a header": ("v\n1,234\n12,500\n", [], ["line 2", '"1,234"', "--decimal-comma"]),
            "an index and values, or decimals": ("1,120\n2,118\n3,5\n", [],
                                                 ["line 1", "could be an index", "--column 2", "--decimal-comma"]),
            "points and commas": ("v\n1.5\n2,5\n", [], ["line 3", '"2,5"', '"1.5"', "--decimal-comma"]),
            "commas in comma-separated columns": ("t,v\n1,0,5\n", [], ["line 2", "3 fields", "--decimal-comma"]),
            "a point when commas are forced": ("1,5\n2.5\n", ["--decimal-comma"], ["line 2", "decimal point"]),
            "a trailing comma among decimal commas": ("0,5\n1,5\n3,\n2,5\n", [],
                                                      ["line 3", '"3,"', "--decimal-comma", "--column N"]),
            "a trailing comma first": ("3,\n0,5\n1,5\n", [], ["line 1", '"3,"', "--decimal-comma"]),
            "a trailing comma below a header": ("v\n0,5\n3,\n", [], ["line 3", '"3,"', "--decimal-comma"]),
            "an index and values, one missing": ("1,120\n2,118\n3,\n4,5\n", [], ["line 3", "--column N"]),
        }
        for name, (text, args, words) in cases.items():
            with self.subTest(name):
                proc = run(self.write("d.txt", text), *args)
                self.assertEqual(proc.returncode, 2, proc.stdout)
                self.assertEqual(proc.stdout, "")
                for w in words:
                    self.assertIn(w, proc.stderr)

    def test_header_rule(self):
        cases = {
            # name: (text, n, column read, header noted)
            "names": ("date,value\n2024-01-01,1\n2024-01-03,2\n", 2, "value", False),
            "numeric names beside a name": ("id,1990,2000\na,1,2\nb,3,4\nc,5,6\n", 3, "1990", True),
            "numbers only: data": ("1990,2000\n1,2\n3,4\n", 3, "column 1", False),
            "a missing value is data": ("NA;5\n1;6\n2;7\n", 3, "column 1", False),
            "dates are data": ("2024-01-01,1\n2024-01-02,2\n", 2, "column 2", False),
        }
        for name, (text, n, column, noted) in cases.items():
            with self.subTest(name):
                out, err = self.read(text, "--missing", "skip", "--max-segments", "1")
                self.assertEqual(out["n"] + out.get("skipped", 0), n)
                self.assertEqual(out["column"], column)
                self.assertEqual("read as a header" in err, noted, err)
        help_ = run("--help").stdout
        for words in ('"id,1990,2000" is a\nheader', "--time-column", "--missing error|skip", "NA, NaN",
                      "--decimal-comma", "increases strictly"):
            self.assertIn(words, help_)

    def test_option_values_that_look_like_options_are_refused(self):
        path = self.write("s.txt", "\n".join(map(str, SERIES)) + "\n")
        for option in ("--column", "--time-column", "--missing", "--format", "--max-segments", "--threads",
                       "--candidates", "--min-size", "--svg"):
            with self.subTest(option):
                proc = run(path, option, "--svg", "out.svg")
                self.assertEqual(proc.returncode, 2)
                self.assertIn(f'{option} needs a value, but "--svg" is an option', proc.stderr)
        self.assertFalse(os.path.exists("out.svg"))
        # Written with '=' the value is taken as it is.
        proc = run(path, "--column=--svg")
        self.assertIn('unknown column "--svg"', proc.stderr)

    def test_demo_refuses_the_options_of_reading_a_file(self):
        for args in (["--column", "2"], ["--time-column", "1"], ["--missing", "skip"], ["--decimal-comma"]):
            with self.subTest(args[0]):
                proc = run("--demo", *args)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(f"{args[0]} does not apply to --demo", proc.stderr)


class AsUsersExpect(Workspace):
    """Habits of the files users have: pandas' layout, time order, several
    columns, labels of their own kind, GNU's end of options."""

    def dated(self, name, rows, header="date,value,other", reverse=False, index=False):
        lines = [("," if index else "") + header]
        order = reversed(range(len(rows))) if reverse else range(len(rows))
        for i in order:
            lines.append((f"{i}," if index else "") + f"2024-{1 + i // 28:02d}-{1 + i % 28:02d}," +
                         ",".join(map(str, rows[i])))
        return self.write(name, "\n".join(lines) + "\n")

    def rows(self):
        other = [round(-4.0 * (i >= 60) + random.Random(i).gauss(0, 1), 6) for i in range(300)]
        return list(zip(SERIES, other))

    def test_pandas_layout_reads_the_dates_as_labels_and_a_value_column(self):
        path = self.dated("frame.csv", self.rows(), index=True)
        for extra in ([], ["--time-column", "date"], ["--time-column", "2"]):
            with self.subTest(extra=extra):
                out = self.json_of(path, *extra)
                self.assertEqual(out["column"], "value")
                self.assertEqual(out["labels"]["column"], "date")
                self.assertEqual(out["change_points"], TRUE_CHANGES)
                self.assertEqual(out["change_labels"], ["2024-04-17", "2024-08-05"])
        self.assertEqual(self.json_of(path, "--column", "1")["column"], "column 1")
        # Beside a time column, an id that increases strictly is not the series either,
        # but a first column that does not increase is.
        rows = self.rows()
        ids = self.write("ids.csv", "id,date,value\n" + "".join(
            f"{1000 + i},2024-{1 + i // 28:02d}-{1 + i % 28:02d},{v}\n" for i, (v, _) in enumerate(rows)))
        measured = self.write("measured.csv", "value,date,other\n" + "".join(
            f"{v},2024-{1 + i // 28:02d}-{1 + i % 28:02d},{o}\n" for i, (v, o) in enumerate(rows)))
        for path, column in ((ids, "value"), (measured, "value")):
            with self.subTest(path=path):
                out = self.json_of(path, "--time-column", "date")
                self.assertEqual(out["column"], column)
                self.assertEqual(out["change_points"], TRUE_CHANGES)
        self.assertEqual([o["column"] for o in self.json_of(ids, "--time-column", "date",
                                                            "--column", "all")], ["value"])

    def test_rows_out_of_time_order_are_refused_with_a_way_out(self):
        path = self.dated("newest_first.csv", self.rows(), reverse=True)
        for extra in ([], ["--time-column", "date"]):
            with self.subTest(extra=extra):
                proc = run(path, *extra)
                self.assertEqual(proc.returncode, 2)
                self.assertIn("line 3", proc.stderr)
                self.assertIn("not in time order", proc.stderr)
                self.assertIn("sort the rows", proc.stderr)
        # Asked for a column, the rows are read in file order, without labels, and said so.
        proc = run(path, "--column", "2", "--format", "json")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn("labels", strict_json(proc.stdout))
        self.assertIn("file order", proc.stderr)

    def test_several_columns_give_one_answer_each(self):
        path = self.dated("two.csv", self.rows())
        want = {"value": TRUE_CHANGES, "other": [61]}
        for spec in ("all", "2,3", "2, 3"):
            with self.subTest(spec=spec):
                out = self.json_of(path, "--column", spec)
                self.assertEqual({o["column"]: o["change_points"] for o in out}, want)
        text = run(path, "--column", "all", "--quiet").stdout
        self.assertEqual(text.count("observations ("), 2)
        csv_lines = run(path, "--column", "all", "--quiet", "--format", "csv").stdout.splitlines()
        self.assertEqual(csv_lines[0], "column,segment,start,end,length,median,start_label,end_label")
        self.assertEqual([line.split(",")[:3] for line in csv_lines[1:]],
                         [["value", "1", "1"], ["value", "2", "101"], ["value", "3", "201"],
                          ["other", "1", "1"], ["other", "2", "61"]])
        for args, words in ((["--column", "2", "--column", "3"], "--column 2,4"),
                            (["--column", "2,2"], "listed twice"),
                            (["--column", "all", "--svg", os.path.join(self.dir.name, "p.svg")],
                             "one --column"),
                            (["--column", "2,9"], "unknown column 9")):
            with self.subTest(args=args):
                proc = run(path, *args)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(words, proc.stderr)

    def test_labels_keep_their_kind_and_the_criterion_is_always_given(self):
        years = self.write("years.csv", "year,flow\n" + "".join(
            f"{1900 + i},{v}\n" for i, v in enumerate(SERIES)))
        out = self.json_of(years)
        self.assertEqual(out["labels"]["kind"], "number")
        self.assertEqual(out["change_labels"], [2000, 2100])
        self.assertEqual(out["segments"][0]["start_label"], 1900)
        dates = self.json_of(self.dated("d.csv", self.rows()))
        self.assertEqual(dates["change_labels"], ["2024-04-17", "2024-08-05"])
        flat = self.json_of(years, "--changes", "0")
        self.assertIsInstance(flat["criterion"], float)

    def test_segment_lengths_count_observations_when_rows_are_skipped(self):
        values = [str(v) for v in SERIES[:30]]
        values[4:8] = ["NA"] * 4
        out = self.json_of(self.write("gaps.txt", "\n".join(values) + "\n"), "--missing", "skip",
                           "--changes", "1")
        self.assertEqual(out["n"], 26)
        self.assertEqual(sum(s["length"] for s in out["segments"]), 26)
        first = out["segments"][0]
        self.assertEqual(first["length"], first["end"] - first["start"] + 1 - 4)

    def test_common_date_forms_label_the_rows(self):
        days = [datetime.date(2024, 1, 1) + datetime.timedelta(i) for i in range(len(SERIES))]
        forms = {  # name: (label of row i, label of the first change point)
            "day first": (lambda d: d.strftime("%d/%m/%Y"), "10/04/2024"),
            "month first": (lambda d: d.strftime("%m/%d/%Y"), "04/10/2024"),
            "month first, short": (lambda d: f"{d.month}/{d.day}/{d.year}", "4/10/2024"),
            "zone offsets": (lambda d: d.strftime("%Y-%m-%dT12:00+0100"), "2024-04-10T12:00+0100"),
        }
        for name, (label, first) in forms.items():
            with self.subTest(name):
                path = self.write("dated.csv", "when,value\n" + "".join(
                    f"{label(d)},{v}\n" for d, v in zip(days, SERIES)))
                for extra in ([], ["--time-column", "when"]):
                    out = self.json_of(path, *extra)
                    self.assertEqual(out["change_points"], TRUE_CHANGES)
                    self.assertEqual(out["change_labels"][0], first)
        months = self.write("months.csv", "month,value\n" + "".join(
            f"{1990 + i // 12}-{1 + i % 12:02d},{v}\n" for i, v in enumerate(SERIES)))
        self.assertEqual(self.json_of(months)["change_labels"], ["1998-05", "2006-09"])
        # Day first and month first in one column: no reading keeps it in order.
        mixed = self.write("mixed.csv", "when,value\n13/01/2024,1\n01/14/2024,2\n15/01/2024,3\n")
        proc = run(mixed, "--time-column", "when")
        self.assertEqual(proc.returncode, 2)
        self.assertIn("day first or month first", proc.stderr)

    def test_double_dash_ends_the_options(self):
        self.write("-series.txt", "\n".join(map(str, SERIES)) + "\n")
        def in_dir(*args):
            return subprocess.run([os.path.abspath(BINARY), *args], cwd=self.dir.name,
                                  capture_output=True, text=True, timeout=120)
        proc = in_dir("--format", "json", "--quiet", "--", "-series.txt")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(strict_json(proc.stdout)["change_points"], TRUE_CHANGES)
        self.assertIn("unknown option", in_dir("-series.txt").stderr)


class HelpExamples(Workspace):
    def test_every_example_of_the_help_finds_a_change(self):
        text = run("--help").stdout
        examples = text[text.index("\nExamples:\n"):text.index("\nSee also:\n")]
        commands = [line.strip() for line in examples.splitlines() if line.startswith("  ") and
                    not line.startswith("   ")]
        self.assertGreaterEqual(len(commands), 4)
        here = os.path.dirname(os.path.abspath(__file__))
        shutil.copy(os.path.join(here, "..", "data", "nile.csv"), self.dir.name)
        shutil.copy(os.path.join(here, "..", "data", "nile.csv"),
                    os.path.join(self.dir.name, "-odd-name.csv"))
        rows = self.dated_rows()
        self.write("sensors.csv", rows)
        for command in commands:
            with self.subTest(command):
                line = command.replace("vorbr-detect", shlex.quote(os.path.abspath(BINARY)))
                proc = subprocess.run(["sh", "-c", line], cwd=self.dir.name, capture_output=True,
                                      text=True, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertNotIn("no change point", proc.stdout)
                self.assertRegex(proc.stdout, r"change point|\"change_points\": \[\d|^column,")

    def dated_rows(self):
        lines = ["day,a,b"]
        for i in range(80):
            lines.append(f"2024-{1 + i // 28:02d}-{1 + i % 28:02d},{(i * 7 % 5) + (6 if i >= 40 else 0)},"
                         f"{(i * 3 % 4) - (5 if i >= 25 else 0)}")
        return "\n".join(lines) + "\n"


class Information(unittest.TestCase):
    def test_help_and_version(self):
        help_ = run("--help")
        self.assertEqual(help_.returncode, 0)
        for word in ("--candidates", "grid:STEP", "screen", "--min-size", "--svg", "--demo", "sqrt"):
            self.assertIn(word, help_.stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^vorbr-detect \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
