"""The package itself: which libvorbr it loads, its version, its help."""

import inspect
import os
import subprocess
import sys

import vorbr
from vorbr import _library


def run_python(env, code="import vorbr; print(vorbr.__version__)"):
    # Run from /, so that no package in the current directory is seen.
    for name in ("PYTHONPATH", "VORBR_LIBRARY"):
        if env.get(name):
            env[name] = os.pathsep.join(map(os.path.abspath, env[name].split(os.pathsep)))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          cwd="/")


def test_an_explicit_library_path_is_final():
    env = dict(os.environ)
    ok = run_python(env)
    assert ok.returncode == 0, ok.stderr
    assert ok.stdout.strip() == vorbr.__version__
    env["VORBR_LIBRARY"] = "/nonexistent/libvorbr.so"
    bad = run_python(env)
    assert bad.returncode != 0
    assert "/nonexistent/libvorbr.so" in bad.stderr and "VORBR_LIBRARY" in bad.stderr


def test_the_library_loaded_is_the_one_named_or_the_packaged_one():
    loaded = os.path.realpath(_library.lib._name)
    given = os.environ.get("VORBR_LIBRARY")
    if given:
        assert loaded == os.path.realpath(given)
    else:  # an installed package carries its own copy
        assert os.path.dirname(loaded) == os.path.dirname(os.path.realpath(vorbr.__file__))


def test_version_has_three_parts():
    parts = vorbr.__version__.split(".")
    assert len(parts) == 3 and all(p.isdigit() for p in parts)


def test_every_option_is_documented():
    for f in (vorbr.detect, vorbr.detect_many, vorbr.plot):
        doc = inspect.getdoc(f)
        assert "Parameters" in doc and "Returns" in doc, f.__name__
        for name in inspect.signature(f).parameters:
            if name not in ("options", "style"):
                assert name in doc, (f.__name__, name)
    for word in ("outcome", "change_labels", "segments", "penalty_source", "dependence_factor",
                 "cap_reached", "path", "to_frame"):
        assert word in inspect.getdoc(vorbr.detect) and word in inspect.getdoc(vorbr.Result)


def test_the_package_example_runs():
    import doctest

    test = doctest.DocTestParser().get_doctest(vorbr.__doc__, {}, "vorbr", None, 0)
    result = doctest.DocTestRunner().run(test)
    assert result.attempted >= 3 and result.failed == 0


def test_the_readme_examples_run(monkeypatch):
    """The README's examples, as a user pastes them (from the checkout's
    root, where tests/data/nile.csv lies)."""
    import doctest

    from conftest import CHECKOUT

    pytest = __import__("pytest")
    readme = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "README.md")
    if not os.path.exists(readme) or not os.path.exists(os.path.join(CHECKOUT, "tests", "data",
                                                                     "nile.csv")):
        pytest.skip("outside a source checkout")
    pytest.importorskip("pandas")
    monkeypatch.chdir(CHECKOUT)
    # Code fences end an example's expected output.
    text = "".join("\n" if line.startswith("```") else line for line in open(readme))
    test = doctest.DocTestParser().get_doctest(text, {}, "README.md", readme, 0)
    flags = doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS
    result = doctest.DocTestRunner(optionflags=flags).run(test)
    assert result.attempted >= 10 and result.failed == 0
