#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora from the golden cases in tests/data.

Each seed is a golden case encoded the way the fuzz targets decode their
input bytes (see byte_source.hpp and the targets), plus a few shapes the
golden cases lack. Run from anywhere; rewrites the directories of fuzz/corpus/
it makes and leaves the hand-written ones (command_line, screen) alone.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
CORPUS = os.path.join(HERE, "corpus")
MAX_N = 64  # kMaxN in fuzz_vorbp.cpp
C_API_MAX_N = 48  # kMaxN in fuzz_c_api.cpp


def records(path):
    out, cur = [], None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "case":
                cur = {"name": words[1]}
                out.append(cur)
            elif words[0] != "end":
                cur[words[0]] = words[1:]
    return out


def raw_double(v):
    return bytes([11]) + struct.pack("<d", v)  # code 11: the raw bits follow


def raw_int(v):
    return bytes([5]) + struct.pack("<i", v)  # code 5: the raw bits follow


def small_int(v):
    assert -16 <= v <= 15
    return bytes([((v + 16) << 3) | 3])


def vorbp_seed(case, threaded):
    n, ncand, maxseg = int(case["n"][0]), int(case["ncand"][0]), int(case["maxseg"][0])
    if n > MAX_N or maxseg >= min(200, ncand + 12):
        return None
    out = bytearray([7 if threaded else 4, 12, n - 1])  # near-valid, no spoiling
    for w in case["x"]:
        out += raw_double(float.fromhex(w))
    out += bytes([ncand, 1])  # explicit steps
    at = 1
    for w in case.get("cand", []):
        step = int(w) - at
        out.append(step if step <= 3 else 128 + step)
        at = int(w)
    out += bytes([maxseg, 0])
    return bytes(out)


C_API_SELECTIONS = (
    ("alpha", [4, 0, 0, 0, 240, 0, 0, 0]),
    ("penalty_zero", [5, 0, 0, 0, 240, 0, 0, 0]),
    ("two_changes", [6, 0, 0, 0, 240, 0, 2, 0]),
    ("min_size_3_sorted_ties", [4, 0, 0, 135, 240, 0, 0, 2]),
)


def c_api_seed(case, threads_code):
    n, ncand, maxseg = int(case["n"][0]), int(case["ncand"][0]), int(case["maxseg"][0])
    if n > C_API_MAX_N or maxseg >= min(200, ncand + 12):
        return None
    out = bytearray([0, n])  # no NULL pointers; n
    for w in case["x"]:
        out += raw_double(float.fromhex(w))
    out.append(ncand)
    at = 1
    for w in case.get("cand", []):
        step = int(w) - at
        out.append(step if step <= 3 else 128 + step)
        at = int(w)
    out += bytes([maxseg, threads_code])
    return bytes(out)


def sort_seed(case):
    n = int(case["n"][0])
    is_double = case["type"][0] == "double"
    if n < 0:
        return bytes([int(is_double)]) + small_int(n)
    out = bytearray([(1 << 1) | int(is_double)]) + struct.pack("<H", n)
    for w in case.get("keys", []):
        out += raw_double(float.fromhex(w)) if is_double else raw_int(int(w))
    return bytes(out)


def pattern_seed(is_double, shape, n, period=2, edits=()):
    """fuzz_sorts.cpp's pattern mode: shape, n, the period of the periodic
    shapes, then edits of (position, kind, argument) as pattern() reads them."""
    out = bytearray([(5 << 1) | int(is_double), shape]) + struct.pack("<H", n)
    out += struct.pack("<H", period - 2)
    out.append(len(edits))
    for at, kind, arg in edits:
        out += struct.pack("<H", at) + bytes([kind])
        if kind == 0:
            out.append(arg)
        elif kind == 1:
            out += struct.pack("<H", arg)
    return bytes(out)


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    vorbp_dir, sorts_dir = os.path.join(CORPUS, "vorbp"), os.path.join(CORPUS, "sorts")
    c_api_dir = os.path.join(CORPUS, "c_api")
    reader_dir = os.path.join(CORPUS, "series_reader")
    candidate_dir = os.path.join(CORPUS, "candidate_file")
    for d in (vorbp_dir, sorts_dir, c_api_dir, reader_dir, candidate_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for case in records(os.path.join(DATA, "detect.txt")):
        for threaded in (False, True):
            seed = vorbp_seed(case, threaded)
            if seed is not None:
                write(vorbp_dir, case["name"] + ("_threaded" if threaded else ""), seed)
        for threads_code, suffix in ((0, ""), (161, "_threaded")):  # 1 or 2 threads
            seed = c_api_seed(case, threads_code)
            if seed is not None:
                write(c_api_dir, case["name"] + suffix, seed)
        # The library's own selections (bytes after the threads, see
        # decode in fuzz_c_api.cpp): selection, rule, grid step, min_size,
        # alpha, penalty, changes, dependence and ties.
        seed = c_api_seed(case, 0)
        if seed is not None:
            for name, options in C_API_SELECTIONS:
                write(c_api_dir, case["name"] + "_" + name, seed + bytes(options))
    # Series as a user writes them: one value a line, or columns with a
    # header, in the golden cases' values (first bytes: the column choice
    # and the reading flags, see fuzz_series_reader.cpp).
    for case in records(os.path.join(DATA, "detect.txt"))[:6]:
        values = [repr(float.fromhex(w)) for w in case["x"]]
        write(reader_dir, case["name"] + "_lines", bytes([0, 0]) + ("\n".join(values) + "\n").encode())
        rows = "\n".join(f"{i + 1},{v}" for i, v in enumerate(values))
        write(reader_dir, case["name"] + "_csv", bytes([2, 0]) + f"value\nt,value\n{rows}\n".encode())
        rows = "\n".join(f"{i + 1}\t{v}" for i, v in enumerate(values))
        write(reader_dir, case["name"] + "_tsv", bytes([1 + 4 * 2, 0]) + f"# a comment\n\n{rows}\n".encode())
        rows = "\n".join(f"{i + 1};{v.replace('.', ',')}" for i, v in enumerate(values))
        write(reader_dir, case["name"] + "_decimal_comma", bytes([0, 0]) + f"t;v\n{rows}\n".encode())
    write(reader_dir, "refused_values", bytes([0, 0]) + b"1.5\nnan\ninf\n-1e999\n0x1p3\n+-5\n")
    write(reader_dir, "candidate_specs", bytes([0, 0]) + b"grid:50")
    # Labels, gaps and decimal commas: an index column, dates in a named
    # time column with missing values skipped, forced and guessed commas.
    write(reader_dir, "index_labels", bytes([0, 0]) + b"year,flow\n1871,1120\n1872,1160\n1873,963\n")
    write(reader_dir, "time_column_skip", bytes([0, 1 | (2 << 2)]) +
          b"when\nwhen;v\n2024-01-01T00:00Z;1\n2024-01-01 01:30:00.5+01:00;NA\n\n2024-01-02;2\n")
    write(reader_dir, "time_column_number", bytes([0, 1 | (1 << 2)]) + b"1 0,5\n2 null\n3 1,25\n")
    write(reader_dir, "forced_decimal_comma", bytes([0, 2]) + b"1,234\n2,345\n1.5\n")
    write(reader_dir, "comma_pairs", bytes([0, 0]) + b"0,171289\n0,2\n3\n1,234\n")
    write(reader_dir, "comma_pairs_exponent_gap", bytes([0, 1]) + b"0,5\n1,5E-3\nNA\n3,\n2,25e+1\n")
    write(reader_dir, "not_text", bytes([0, 0]) + "v\n1\n".encode("utf-16") + b"\r1\r2\x01\n")
    # Plain lines the parallel reader takes fast, then one it hands to the
    # exact reader: a comment, a gap (skipped), carriage returns, a comma.
    plain = b"1.5\n-2\n3e-2\n.5\n" * 8
    write(reader_dir, "plain_then_comment", bytes([0, 0]) + b"v\n" + plain + b"# note\n" + plain)
    write(reader_dir, "plain_then_gap", bytes([0, 1]) + plain + b"\nNA\n" + plain)
    write(reader_dir, "plain_then_crlf", bytes([0, 0]) + plain + b"1.5\r\n2\r\n" * 4)
    write(reader_dir, "plain_then_comma", bytes([0, 0]) + plain + b"0,5\n" + plain)
    # Time columns beside an id or pandas' unnamed index, and newest first
    # (raw text: its first two bytes are the options).
    write(reader_dir, "id_beside_time",
          b"id,date,value\n1,2024-01-01,0.5\n2,2024-01-02,1.5\n3,2024-01-03,9.5\n4,2024-01-04,8.5\n")
    write(reader_dir, "newest_first", b"date,value\n2024-01-03,1\n2024-01-02,2\n2024-01-01,3\n")
    write(reader_dir, "pandas_index",
          b",date,value\n0,2024-01-01,1.5\n1,2024-01-02,2.5\n2,2024-01-03,0.5\n")
    write(reader_dir, "header_with_numbers", bytes([0, 0]) + b"\xef\xbb\xbfid,1990,2000\na,1,2\nb,,4\n")
    # Candidate files: row count (2 bytes, + 1), which rows hold values, the text.
    write(candidate_dir, "plain", bytes([99, 0, 0]) + b"# hand-picked\n50, 51\n60 70;80\n")
    write(candidate_dir, "byte_order_mark", bytes([99, 0, 0]) + b"\xef\xbb\xbf2\n100\n")
    write(candidate_dir, "rows_skipped", bytes([99, 0, 1]) + b"2 3 4 5 6 8 9\n")
    write(candidate_dir, "refused", bytes([9, 0, 0]) + b"3\n2\n-1 2.5 1e3 11\n")
    # Lists drawn with no regard for the preconditions: huge n, huge ncand.
    write(vorbp_dir, "wild_huge_n", bytes([0, 1]) + bytes([1, 0]))
    write(vorbp_dir, "wild_int_min", bytes([0, 2, 0, 2]))
    for case in records(os.path.join(DATA, "sort.txt")):
        write(sorts_dir, case["name"], sort_seed(case))
    for is_double in (False, True):
        kind = "double" if is_double else "int"
        names = ["rise_fall_distinct", "rise_fall_ties", "rise_fall_three_values", "falling",
                 "sawtooth", "pipes", "few_values", "all_equal", "sorted_runs", "random_then_pipe"]
        for shape, name in enumerate(names):
            write(sorts_dir, f"{name}_{kind}", pattern_seed(is_double, shape, 8000, 97))
        # Edits near the pivot's value, copies, extremes and NaN (for doubles).
        write(sorts_dir, f"rise_fall_salted_{kind}",
              pattern_seed(is_double, 1, 6000, 2, [(10, 0, 1), (3000, 1, 17), (4500, 2, 0), (77, 3, 0)]))


if __name__ == "__main__":
    main()
