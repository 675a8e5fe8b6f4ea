"""Builds the Python module against the installed foundation library, found with pkg-config
(PKG_CONFIG_PATH points at another installation), with setuptools and pybind11 from Debian:

    python3 -m venv --system-site-packages env
    env/bin/pip install --no-build-isolation ./python

The library's run-time path is recorded in the module when it lies outside the system's library
directories, so that the module finds the library it was built against."""

import glob
import os
import shlex
import subprocess

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
# The sources compile in parallel (NPY_NUM_BUILD_JOBS sets how many; all cores by default).
ParallelCompile("NPY_NUM_BUILD_JOBS").install()


def pkg_config(package, *args, required=True):
    try:
        out = subprocess.run(["pkg-config", *args, package], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        if not required:
            return None
        raise SystemExit(f"the library {package} was not found with pkg-config "
                         f"(install libfoundation-dev or set PKG_CONFIG_PATH): {error}")
    return shlex.split(out)


SYSTEM_DIRS = {"/usr/lib", "/lib", "/usr/lib64"} | set(glob.glob("/usr/lib/*-linux-gnu"))


def extension(name, package, sources):
    """An extension over the installed library `package`, None when pkg-config lacks it."""
    cflags = pkg_config(package, "--cflags", required=package == "foundation")
    if cflags is None:
        return None
    libs = pkg_config(package, "--libs")
    libdir = os.path.realpath(pkg_config(package, "--variable=libdir")[0])
    return Pybind11Extension(
        name,
        [os.path.join("src", source) for source in sources],
        include_dirs=[f[2:] for f in cflags if f.startswith("-I")],
        library_dirs=[f[2:] for f in libs if f.startswith("-L")],
        libraries=[f[2:] for f in libs if f.startswith("-l")],
        runtime_library_dirs=[] if libdir in SYSTEM_DIRS else [libdir],
        extra_compile_args=[f for f in cflags if not f.startswith(("-I", "-std"))],
        cxx_std=20,
    )


CORE = ["module.cpp", "iff.cpp", "image.cpp", "geometry.cpp", "units.cpp", "data.cpp",
        "settings.cpp", "movie.cpp"]
# The sparse part only where the sparse-matrix library is installed (foundation-sparse.pc).
extensions = [extension("foundation._foundation", "foundation", CORE),
              extension("foundation._sparse", "foundation-sparse", ["sparse.cpp"])]

setup(
    name="foundation",
    version="1.0.0",
    description="Python bindings of the foundation C++ library",
    packages=["foundation"],
    package_data={"foundation": ["*.pyi", "py.typed"]},
    ext_modules=[e for e in extensions if e is not None],
    cmdclass={"build_ext": build_ext},
    python_requires=">=3.9",
    install_requires=["numpy"],
)
