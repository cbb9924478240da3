"""Finds and loads libvorbr and declares the C signatures (include/vorbr/vorbr_c.h).

The package talks to the library through ctypes. `lib` releases the GIL
for the length of every foreign call, so detections on several Python
threads run at once; `quick`, the same library, keeps it, for the calls
that take a fixed, short time (a result's fields, which it answers as
addresses where they are arrays): between many threads, each release
there would be a hand-over of the GIL that costs far more than the call.
"""

import ctypes
import ctypes.util
import os

_HERE = os.path.dirname(os.path.abspath(__file__))


class Options(ctypes.Structure):
    """vorbr_options, field for field. The library reads only the first
    `size` bytes a caller passes; vorbr_options_init writes the library's
    own size, so Options are always made by `new_options` (which gives the
    library room for fields this mirror does not know)."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("max_segments", ctypes.c_int),
        ("threads", ctypes.c_int),
        ("candidates", ctypes.c_int),
        ("grid_step", ctypes.c_int),
        ("min_size", ctypes.c_int),
        ("selection", ctypes.c_int),
        ("alpha", ctypes.c_double),
        ("penalty", ctypes.c_double),
        ("changes", ctypes.c_int),
        ("dependence", ctypes.c_int),
        ("ties", ctypes.c_int),
        ("progress", ctypes.c_void_p),
        ("progress_data", ctypes.c_void_p),
        ("stop", ctypes.c_void_p),
        ("stop_data", ctypes.c_void_p),
    ]


class Error(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("message", ctypes.c_char * 256)]


# vorbr_progress_fn: (data, phase, fraction).
PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double)
# vorbr_stop_fn: (data) -> nonzero to stop.
STOP_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)

# Room for a library newer than this mirror: init may write a larger struct.
_OPTIONS_ROOM = 4096


def new_options():
    """Options holding the library's defaults, in storage large enough for
    whatever size the loaded library's vorbr_options has."""
    storage = ctypes.create_string_buffer(_OPTIONS_ROOM)
    lib.vorbr_options_init(storage)
    options = Options.from_buffer(storage)
    if options.size < ctypes.sizeof(Options) or options.size > _OPTIONS_ROOM:
        raise ImportError(f"vorbr: the loaded libvorbr has options of {options.size} bytes; "
                          f"this package needs {ctypes.sizeof(Options)} or more")
    options._storage = storage  # keeps the storage alive with the view
    return options


def _candidate_paths():
    """Where to look, in order: VORBR_LIBRARY, beside the package, the system loader."""
    given = os.environ.get("VORBR_LIBRARY")
    if given:
        # An explicit choice is final: a wrong path is an error, not a
        # reason to load some other copy.
        return [given], True
    paths = []
    for name in sorted(os.listdir(_HERE)):
        if name.startswith("libvorbr.so"):
            paths.append(os.path.join(_HERE, name))
    try:
        from . import _installed_location as where
    except ImportError:
        where = None
    if where is not None:
        paths.append(os.path.normpath(os.path.join(_HERE, where.LIBRARY_DIR, where.SONAME)))
    # Bare names go to the system loader (its usual search path only).
    found = ctypes.util.find_library("vorbr")
    if found:
        paths.append(found)
    paths.append("libvorbr.so.0")
    return paths, False


def _load():
    paths, explicit = _candidate_paths()
    failures = []
    for path in paths:
        if os.sep in path and not os.path.exists(path):
            failures.append(f"{path}: no such file")
            if explicit:
                break
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            failures.append(str(e))
            if explicit:
                break
    raise ImportError("vorbr: cannot load libvorbr (set VORBR_LIBRARY to its path): "
                      + "; ".join(failures))


def _declare(lib):
    vp, sz, i, d = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_double
    cstr, pint = ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)
    signatures = {
        "vorbr_options_init": ([vp], None),
        "vorbr_detect": ([vp, sz, vp, sz, vp, ctypes.POINTER(vp), ctypes.POINTER(Error)], i),
        "vorbr_default_min_size": ([sz], i),
        "vorbr_auto_all_limit": ([], sz),
        "vorbr_module_max_segments": ([], i),
        "vorbr_candidates_all": ([sz, vp, sz], sz),
        "vorbr_candidates_grid": ([sz, sz, vp, sz], sz),
        "vorbr_segment_medians": ([vp, sz, vp, sz, vp, ctypes.POINTER(Error)], i),
        "vorbr_result_outcome": ([vp], i),
        "vorbr_outcome_name": ([i], cstr),
        "vorbr_parse_candidate_rule": ([cstr, pint, pint, ctypes.POINTER(Error)], i),
        "vorbr_result_change_count": ([vp], sz),
        "vorbr_result_change_points": ([vp], pint),
        "vorbr_result_criterion": ([vp], d),
        "vorbr_result_penalty": ([vp], d),
        "vorbr_result_penalty_source": ([vp], cstr),
        "vorbr_result_dependence_factor": ([vp], d),
        "vorbr_result_autocorrelation": ([vp], d),
        "vorbr_result_min_size": ([vp], i),
        "vorbr_result_max_segments": ([vp], i),
        "vorbr_result_cap_reached": ([vp], i),
        "vorbr_result_candidate_rule": ([vp], cstr),
        "vorbr_result_candidate_count": ([vp], sz),
        "vorbr_result_candidates": ([vp], pint),
        "vorbr_result_path_length": ([vp], sz),
        "vorbr_result_path_cost": ([vp, sz], d),
        "vorbr_result_path_change_points": ([vp, sz], pint),
        "vorbr_result_path_penalty_low": ([vp, sz], d),
        "vorbr_result_path_penalty_high": ([vp, sz], d),
        "vorbr_result_boundary_count": ([vp], sz),
        "vorbr_result_costs": ([vp], ctypes.POINTER(d)),
        "vorbr_result_free": ([vp], None),
        "vorbr_version": ([], cstr),
    }
    if hasattr(lib, "vorbr_stop_when_set"):  # an older library: the callback alone
        signatures["vorbr_stop_when_set"] = ([vp], i)
    if hasattr(lib, "vorbr_result_path_arrays"):  # an older library: step by step
        signatures["vorbr_result_path_arrays"] = ([vp, vp, vp, vp, vp], sz)
    if hasattr(lib, "vorbr_detect_many"):  # an older library: a thread a series
        signatures["vorbr_detect_many"] = ([sz, vp, vp, vp, vp, vp, i, vp, vp,
                                            ctypes.POINTER(Error)], i)
    for name, (argtypes, restype) in signatures.items():
        f = getattr(lib, name)
        f.argtypes = argtypes
        f.restype = restype
    return lib


lib = _declare(_load())
quick = _declare(ctypes.PyDLL(lib._name, handle=lib._handle))
# A result's arrays as plain addresses (an int, or None for NULL): a view
# of them, or a pointer handed back to the library, then costs no ctypes
# pointer object.
for _name in ("vorbr_result_change_points", "vorbr_result_candidates",
              "vorbr_result_path_change_points", "vorbr_result_costs"):
    getattr(quick, _name).restype = ctypes.c_void_p
# The library's own stop function on a flag (an int), as an address for
# vorbr_options.stop: asked without the GIL.
STOP_WHEN_SET = (ctypes.cast(lib.vorbr_stop_when_set, ctypes.c_void_p).value
                 if hasattr(lib, "vorbr_stop_when_set") else None)
# The batch (vorbr_detect_many): many series on the library's threads.
BATCH = STOP_WHEN_SET is not None and hasattr(lib, "vorbr_detect_many")
new_options()  # a library whose options this mirror cannot hold fails the import, not a call

VORBR_OK = 0
VORBR_INVALID_ARGUMENT = 1
VORBR_TOO_LARGE = 2
VORBR_OUT_OF_MEMORY = 3
VORBR_STOPPED = 4


def failure(status, err, relabel=None):
    """The exception for a call that returned status: MemoryError when memory
    ran out, else ValueError, with the library's message (relabel, if given,
    rewrites the ValueError's)."""
    message = err.message.decode(errors="replace")
    if status == VORBR_OUT_OF_MEMORY:
        return MemoryError(message)
    return ValueError(relabel(message) if relabel else message)

CANDIDATE_RULES = {"auto": 0, "all": 1, "grid": 2, "screen": 3, "list": 4, "multiscale": 5}
SELECT_ALPHA, SELECT_PENALTY, SELECT_CHANGES, SELECT_MODULE = 0, 1, 2, 3
DEPENDENCE = {"adjust": 0, "none": 1}
TIES = {"random": 0, "sort": 1}
NO_SELECTION = 10000000.0  # VORBR_NO_SELECTION
