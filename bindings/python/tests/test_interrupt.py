"""Ctrl-C stops a detection: KeyboardInterrupt as soon as the library next
asks (every few milliseconds of work), not when the call would have
ended, for one series, for many in threads and for many in the library's
batch."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

# Every position of 3000 observations on one thread: seconds of scoring.
# The child says "scoring" once the scoring is under way, then is
# interrupted.
CHILD = textwrap.dedent("""
    import signal
    import sys
    import threading
    import numpy as np
    import vorbr
    # Python's own handler, even when this test runs under a shell that
    # started it in the background (SIGINT ignored, inherited).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    x = np.cos(np.arange(3000.0) ** 2)
    said = []
    def progress(phase, fraction):
        if phase == "scoring" and fraction > 0.01 and not said:
            said.append(1)
            print("scoring", flush=True)
    try:
        if sys.argv[1] == "one":
            vorbr.detect(x, "all", threads=1, progress=progress)
        elif sys.argv[1] == "many":
            vorbr.detect_many([x, x, x, x], candidates="all", workers=2, progress=progress)
        else:
            # The library's batch reports no progress of each series: say
            # "scoring" once the batch has had time to start.
            threading.Timer(0.5, progress, ("scoring", 1.0)).start()
            vorbr.detect_many([x] * 8, candidates="all", workers=2)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


@pytest.mark.parametrize("how", ["one", "many", "batch"])
def test_ctrl_c_raises_keyboard_interrupt_during_the_call(how):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", CHILD, how], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline() == "scoring\n", child.stderr.read()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert out == "interrupted\n", err
    assert child.returncode == 0, err
