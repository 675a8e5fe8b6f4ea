#!/usr/bin/env bash
# The main job: install what is needed, build the library in Release, install it into a prefix
# and build and run the example program against the installed package.
#   tools/main.sh            (prefix: out/prefix under the repository)
#   PREFIX=/opt/foundation tools/main.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$root/out/prefix}
jobs=${JOBS:-$(nproc)}

bash "$root/tools/setup-debian.sh"

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DFOUNDATION_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$root/build/release" -j "$jobs"
cmake --install "$root/build/release"

cmake -S "$root/examples" -B "$root/build/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$root/build/example" -j "$jobs"
"$root/build/example/stringDemo"
