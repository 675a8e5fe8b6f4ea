#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking, fuzzing and packaging (cpack
# -G DEB with dpkg-shlibdeps, pkg-config and lintian for the package test) need. Runs as root on
# Debian 12; packages already present are not fetched again. Debian's python3 (/usr/bin/python3)
# is the independent JSON reader of the timeline test, and the interpreter of the Python module.
set -euo pipefail

packages=(
    build-essential cmake ninja-build g++ clang-14 libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libdeflate-dev ncompress bzip2 xz-utils zstd libboost-dev libmimalloc-dev
    units libimath-dev libglm-dev libeigen3-dev libsuitesparse-dev python3-scipy
    libopenblas0-pthread
    doxygen
    libpng-dev libjpeg-dev libtiff-dev libopenexr-dev libopencv-imgproc-dev
    imagemagick netpbm openexr sox
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
    libgtk-3-dev xvfb xauth xdotool x11-utils
    dpkg-dev file pkgconf lintian
    python3-minimal
    python3-dev pybind11-dev python3-pybind11 python3-pytest python3-numpy python3-venv python3-pip
    python3-setuptools
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
