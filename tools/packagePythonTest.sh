#!/usr/bin/env bash
# The Python module as its users get it: the package python3-foundation unpacked with the others
# into a scratch root, imported by Debian's /usr/bin/python3 as a user who is not root (whatever
# python3 comes first on PATH), and the module built by pip from ./python into a virtual
# environment made with --system-site-packages, against the unpacked library found by pkg-config.
#   tools/packagePythonTest.sh ROOT WORK
# ROOT: the scratch root holding usr/; WORK: a directory for the environment and its logs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
unpacked=$(cd "${1:?usage: $0 ROOT WORK}" && pwd)
work=$(cd "${2:?usage: $0 ROOT WORK}" && pwd)
python=/usr/bin/python3
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

fail() {
    echo "package python test: $*" >&2
    exit 1
}
[[ -x $python ]] || fail "no $python"

# A short session: an IFF file written and walked, an image through NumPy and back, a matrix.
cat >"$work/session.py" <<'PY'
import os, sys, tempfile
import numpy as np
import foundation
from foundation import geometry, iff, image
print("interpreter:", sys.executable, "module:", os.path.dirname(foundation.__file__))
folder = tempfile.mkdtemp()
path = os.path.join(folder, "scene.iff")
with iff.open(path, "w") as f:
    with iff.group(f, "SCEN", alignment=4):
        f.write_chunk("NAME", b"teapot")
with iff.open(path) as f:
    assert [(c.id, c.data) for c in f] == [("FOR4", None), ("NAME", b"teapot")]
pixels = np.arange(4 * 6 * 3, dtype=np.uint16).reshape(4, 6, 3) * 1000
image.write(os.path.join(folder, "ramp.png"), pixels)
assert (image.read(os.path.join(folder, "ramp.png")) == pixels).all()
m = geometry.T4dDblMatrix(np.diag([2.0, 2.0, 2.0, 1.0]))
assert np.allclose(np.asarray(m.inverse()), np.diag([0.5, 0.5, 0.5, 1.0]))
try:
    from foundation import sparse
except ImportError:  # built only where the sparse-matrix library is
    sparse = None
if sparse is not None:
    import scipy.sparse
    assert sparse.TsparseMatrix(scipy.sparse.eye(3, format="csc")).nnz == 3
print("session done", "(with sparse matrices)" if sparse else "")
PY

# Debian's interpreter, as a user who is not root, with another python3 first on PATH.
if [[ $(id -u) == 0 ]]; then
    runner=${RUN_AS_USER:-/work/shared/tools/run-as-user.sh}
    [[ -x "$runner" ]] || fail "no runner $runner to act as a user"
    scratch=$(mktemp -d /tmp/foundation-python-test.XXXXXX)
    trap 'rm -rf "$scratch"' EXIT
    chmod 755 "$scratch"
    cp -a "$unpacked" "$scratch/root"
    cp "$work/session.py" "$scratch/session.py"
    mkdir -p "$scratch/decoy"
    printf '#!/bin/sh\necho "not Debian python" >&2\nexit 3\n' >"$scratch/decoy/python3"
    chmod -R a+rX "$scratch"
    "$runner" --no-tty env "PATH=$scratch/decoy:/usr/bin:/bin" \
        "PYTHONPATH=$scratch/root/usr/lib/python3/dist-packages" \
        "LD_LIBRARY_PATH=$scratch/root/usr/lib/$multiarch" PYTHONDONTWRITEBYTECODE=1 \
        "$python" "$scratch/session.py" >"$work/python-user.log" 2>&1 ||
        { cat "$work/python-user.log" >&2; fail "the installed module as a user"; }
    grep -q "^interpreter: $python module: $scratch/root/usr/lib/python3/dist-packages/foundation$" \
        "$work/python-user.log" || { cat "$work/python-user.log" >&2; fail "wrong interpreter or module"; }
    echo "package python test: $python imports the installed module as a user who is not root"
fi

# pip into a virtual environment that sees Debian's numpy, setuptools and pybind11, building
# against the unpacked library (its pkg-config file), from a copy of the sources.
rm -rf "$work/venv" "$work/python-src"
cp -a "$root/python" "$work/python-src"
"$python" -m venv --system-site-packages "$work/venv"
pcdir=$(dirname "$(find "$unpacked/usr" -name foundation.pc | head -n 1)")
PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH='' "$work/venv/bin/pip" install --no-build-isolation \
    --no-index --no-deps "$work/python-src" >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; fail "pip install --no-build-isolation ./python"; }
(cd "$work" && "$work/venv/bin/python" "$work/session.py") >"$work/python-venv.log" 2>&1 ||
    { cat "$work/python-venv.log" >&2; fail "the module pip built"; }
grep -q "module: $work/venv/lib/python3[.0-9]*/site-packages/foundation$" "$work/python-venv.log" ||
    { cat "$work/python-venv.log" >&2; fail "the module pip built is not the one imported"; }
echo "package python test: pip builds and installs the module into a virtual environment"
