"""Builds the vorbr Python package: configures the project's own CMake
build for libvorbr alone (so the compiler flags, the per-file AVX2 kernel
and the exported symbols have one owner, CMakeLists.txt) and puts the
shared library inside the package, where vorbr/_library.py finds it.

The C++ sources come from the checkout this directory sits in (../..), or
from vendor/ in a source distribution, which this script fills."""

import atexit
import os
import re
import shutil
import subprocess
import sysconfig
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: sdists and plain installs still work
    bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
VENDOR = os.path.join(HERE, "vendor")
# What configuring the project needs; only libvorbr is built.
PROJECT_PARTS = ["CMakeLists.txt", "cmake", "include", "src", "tools"]


def project_root():
    for root in (VENDOR, os.path.normpath(os.path.join(HERE, "..", ".."))):
        if os.path.isfile(os.path.join(root, "src", "library", "c_api.cpp")):
            return root
    raise SystemExit("vorbr: the C++ sources are neither in vendor/ nor in ../.. "
                     "(build from a source checkout or a source distribution)")


def project_version(root):
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        found = re.search(r"project\(vorbr\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise SystemExit("vorbr: no project(vorbr VERSION ...) in CMakeLists.txt")
    return found.group(1)


def configured_for(work):
    """The source directory a CMake build directory was configured for."""
    try:
        with open(os.path.join(work, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return os.path.realpath(line.split("=", 1)[1].strip())
    except OSError:
        pass
    return None


class BuildWithLibrary(build_py):
    """build_py, then libvorbr built by CMake and copied into the package."""

    def run(self):
        super().run()
        root = project_root()
        work = os.path.join(os.path.abspath(self.build_temp_dir()), "libvorbr")
        if configured_for(work) not in (None, os.path.realpath(root)):
            shutil.rmtree(work)  # left by a build from another copy of the sources
        configure = ["cmake", "-S", root, "-B", work, "-DCMAKE_BUILD_TYPE=Release",
                     "-DVORBR_BUILD_TESTS=OFF", "-DVORBR_BUILD_BENCHMARKS=OFF"]
        if shutil.which("ninja") and not os.path.exists(os.path.join(work, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += os.environ.get("VORBR_CMAKE_ARGS", "").split()
        jobs = os.environ.get("VORBR_BUILD_JOBS", str(min(os.cpu_count() or 1, 6)))
        try:
            subprocess.check_call(configure)
            subprocess.check_call(["cmake", "--build", work, "--target", "vorbr_shared",
                                   "-j", jobs])
        except FileNotFoundError:
            raise SystemExit("vorbr: building the package needs cmake and a C++20 compiler "
                             "(apt-get install cmake g++)") from None
        target = os.path.join(self.build_lib, "vorbr")
        for name in os.listdir(target):
            if name.startswith("libvorbr.so"):
                os.remove(os.path.join(target, name))
        built = os.path.join(work, "src", "library")
        soname = next(n for n in sorted(os.listdir(built)) if re.fullmatch(r"libvorbr\.so\.\d+", n))
        # The real file under its soname, no symlinks (wheels cannot hold them).
        shutil.copyfile(os.path.realpath(os.path.join(built, soname)),
                        os.path.join(target, soname))

    def build_temp_dir(self):
        return self.get_finalized_command("build").build_temp


class SdistWithSources(sdist):
    """An sdist that carries the C++ sources it needs, in vendor/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        root = project_root()
        for part in PROJECT_PARTS:
            source, dest = os.path.join(root, part), os.path.join(base_dir, "vendor", part)
            if os.path.isdir(source):
                shutil.copytree(source, dest,
                                ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
            else:
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(source, dest)


class BinaryDistribution(Distribution):
    """The package holds a compiled library: wheels are platform wheels."""

    def has_ext_modules(self):
        return True


def out_of_tree():
    """Build and metadata directories outside a source checkout, so that an
    install leaves nothing in it (an sdist is unpacked in a scratch
    directory already). Removed when the build ends."""
    if os.path.isdir(VENDOR):
        return {}
    base = tempfile.mkdtemp(prefix="vorbr-python-build-")
    atexit.register(shutil.rmtree, base, True)
    return {"build": {"build_base": os.path.join(base, "build")},
            "egg_info": {"egg_base": base}}


commands = {"build_py": BuildWithLibrary, "sdist": SdistWithSources}
if bdist_wheel is None:
    from setuptools import Command

    class NoWheel(Command):
        """pip builds a wheel to install: say what is missing, not
        "invalid command 'bdist_wheel'"."""
        user_options = []

        def initialize_options(self):
            pass

        def finalize_options(self):
            pass

        def run(self):
            raise SystemExit("vorbr: building the package needs the wheel package in this "
                             "Python (apt-get install python3-wheel for /usr/bin/python3), "
                             "or pip's build isolation (leave out --no-build-isolation)")

    commands["bdist_wheel"] = NoWheel
else:
    class PlatformWheel(bdist_wheel):
        """py3-none-PLATFORM: the library is loaded with ctypes, so the wheel
        does not depend on the Python version or its ABI."""

        def get_tag(self):
            return "py3", "none", sysconfig.get_platform().replace("-", "_").replace(".", "_")

    commands["bdist_wheel"] = PlatformWheel

setup(
    version=project_version(project_root()),
    packages=["vorbr"],
    cmdclass=commands,
    distclass=BinaryDistribution,
    package_data={"vorbr": ["libvorbr.so.*"]},
    zip_safe=False,
    options=out_of_tree(),
)
