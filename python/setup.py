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

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))


def pkg_config(*args):
    try:
        out = subprocess.run(["pkg-config", *args, "foundation"], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit("the foundation library was not found with pkg-config "
                         f"(install libfoundation-dev or set PKG_CONFIG_PATH): {error}")
    return shlex.split(out)


cflags = pkg_config("--cflags")
libs = pkg_config("--libs")
libdir = pkg_config("--variable=libdir")[0]
system_dirs = {"/usr/lib", "/lib", "/usr/lib64"} | set(glob.glob("/usr/lib/*-linux-gnu"))
runtime_dirs = [] if os.path.realpath(libdir) in system_dirs else [os.path.realpath(libdir)]

extension = Pybind11Extension(
    "foundation._foundation",
    sorted(os.path.relpath(p, HERE) for p in glob.glob(os.path.join(HERE, "src", "*.cpp"))),
    include_dirs=[f[2:] for f in cflags if f.startswith("-I")],
    library_dirs=[f[2:] for f in libs if f.startswith("-L")],
    libraries=[f[2:] for f in libs if f.startswith("-l")],
    runtime_library_dirs=runtime_dirs,
    extra_compile_args=[f for f in cflags if not f.startswith("-I") and not f.startswith("-std")],
    cxx_std=20,
)

setup(
    name="foundation",
    version="1.0.0",
    description="Python bindings of the foundation C++ library",
    packages=["foundation"],
    package_data={"foundation": ["*.pyi", "py.typed"]},
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    python_requires=">=3.9",
    install_requires=["numpy"],
)
