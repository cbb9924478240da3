"""Ctrl-C while the library works.

The library asks a stop function, on the thread that called it, every few
milliseconds of work. Python runs a signal's handler only between the
bytecodes of its main thread, and a callback from the library is such a
moment: so while a call runs, SIGINT (when it has Python's default
handler) is caught by a handler that only notes it, the stop function
reports the note, the call returns stopped with nothing kept, and
KeyboardInterrupt is raised as usual. A handler of the caller's own is
left alone. Calls that detect_many runs on other threads share the note
of the call that waits for them. Off the main thread no handler needs
running, so the library reads the note itself (vorbr_stop_when_set),
without taking the GIL: many threads asking a Python function every few
milliseconds would each wait for the GIL in turn.
"""

import ctypes
import signal
import threading

from . import _library as _c

_local = threading.local()


class _Note:
    """Whether Ctrl-C was pressed: an int the library can read itself."""

    def __init__(self):
        self.flag = ctypes.c_int(0)

    def set(self):
        self.flag.value = 1

    def is_set(self):
        return self.flag.value != 0


class Interrupts:
    """While in scope, notes SIGINT (main thread, default handler only) and
    gives the library a stop function that reports it. A scope inside
    another, on any thread that shares its note, leaves the raising of
    KeyboardInterrupt to the outer one."""

    def __init__(self):
        shared = getattr(_local, "note", None)
        self.owner = shared is None
        self.note = _Note() if shared is None else shared
        self.callback = _c.STOP_FN(self._asked)
        self._previous = None

    def _asked(self, _data):
        return 1 if self.note.is_set() else 0

    def install(self, options):
        if _c.STOP_WHEN_SET is not None and \
                threading.current_thread() is not threading.main_thread():
            options.stop = _c.STOP_WHEN_SET
            options.stop_data = ctypes.addressof(self.note.flag)
        else:
            options.stop = ctypes.cast(self.callback, ctypes.c_void_p)

    def share_with(self, work):
        """work, wrapped to run (on any thread) under this scope's note."""
        def shared(*args):
            _local.note = self.note
            try:
                return work(*args)
            finally:
                _local.note = None
        return shared

    def __enter__(self):
        if self.owner and threading.current_thread() is threading.main_thread() and \
                signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            self._previous = signal.signal(signal.SIGINT, lambda *_: self.note.set())
        return self

    def __exit__(self, kind, value, traceback):
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
        if self.owner and kind is None and self.note.is_set():
            raise KeyboardInterrupt
        return False
