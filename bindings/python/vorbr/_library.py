"""Finds and loads libvorbr and declares the C signatures."""

import ctypes
import ctypes.util
import os

_HERE = os.path.dirname(os.path.abspath(__file__))


class _Options(ctypes.Structure):
    _fields_ = [("max_segments", ctypes.c_int), ("threads", ctypes.c_int)]


class _Error(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("message", ctypes.c_char * 256)]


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
    vp = ctypes.c_void_p
    sz = ctypes.c_size_t
    lib.vorbr_options_init.argtypes = [ctypes.POINTER(_Options)]
    lib.vorbr_options_init.restype = None
    lib.vorbr_detect.argtypes = [vp, sz, vp, sz, ctypes.POINTER(_Options),
                                 ctypes.POINTER(vp), ctypes.POINTER(_Error)]
    lib.vorbr_detect.restype = ctypes.c_int
    lib.vorbr_candidates_all.argtypes = [sz, vp, sz]
    lib.vorbr_candidates_all.restype = sz
    lib.vorbr_candidates_grid.argtypes = [sz, sz, vp, sz]
    lib.vorbr_candidates_grid.restype = sz
    for name, restype in [("selected", ctypes.c_int), ("change_count", sz),
                          ("change_points", ctypes.POINTER(ctypes.c_int)),
                          ("criterion", ctypes.c_double), ("boundary_count", sz),
                          ("costs", ctypes.POINTER(ctypes.c_double))]:
        f = getattr(lib, "vorbr_result_" + name)
        f.argtypes = [vp]
        f.restype = restype
    lib.vorbr_result_cost.argtypes = [vp, sz, sz]
    lib.vorbr_result_cost.restype = ctypes.c_double
    lib.vorbr_result_free.argtypes = [vp]
    lib.vorbr_result_free.restype = None
    lib.vorbr_version.argtypes = []
    lib.vorbr_version.restype = ctypes.c_char_p
    return lib


lib = _declare(_load())
Options = _Options
Error = _Error

VORBR_OK = 0
VORBR_INVALID_ARGUMENT = 1
VORBR_TOO_LARGE = 2
VORBR_OUT_OF_MEMORY = 3
