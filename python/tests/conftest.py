"""Shared fixtures of the Python module's suites: the interpreter is named in the report header,
and the library's tool and the external programs are found or their tests skipped."""

import os
import shutil
import subprocess
import sys

import pytest

import foundation


def pytest_report_header(config):
    return [f"interpreter: {sys.executable} (Python {sys.version.split()[0]})",
            f"foundation module: {foundation._foundation.__file__}"]


@pytest.fixture(scope="session")
def tool():
    """The foundation command-line tool, the reference of the chunk listings."""
    path = os.environ.get("FOUNDATION_TOOL") or shutil.which("foundation")
    if not path:
        pytest.skip("the foundation tool is not available")
    return path


def program(name):
    path = shutil.which(name)
    if not path:
        pytest.skip(f"{name} is not installed")
    return path


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs)
