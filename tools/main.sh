#!/usr/bin/env bash
# The main job: install what is needed, build the library and the `foundation` tool in Release
# and install them into a prefix, build the examples against the installed package, write a
# sample IFF file with nested groups through the library, and run the tool on it, on an image, a
# movie of three frames and a small sparse system.
#   tools/main.sh            (prefix: out/prefix, samples: out/samples under the repository)
#   PREFIX=/opt/foundation SAMPLES=/tmp/samples tools/main.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$root/out/prefix}
samples=${SAMPLES:-$root/out/samples}
jobs=${JOBS:-$(nproc)}

bash "$root/tools/setup-debian.sh"

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DFOUNDATION_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$root/build/release" -j "$jobs"
cmake --install "$root/build/release"

cmake -S "$root/examples" -B "$root/build/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$root/build/example" -j "$jobs"

# Shows a command line as written, runs it and shows its exit status when it is not 0.
run() {
    printf '\n$ %s\n' "$1"
    local status=0
    eval "$1" || status=$?
    if ((status)); then
        echo "(exit status $status)"
    fi
}

echo
echo "== the strings, from a program built against the installed package"
"$root/build/example/stringDemo"

echo
echo "== sample files in $samples"
mkdir -p "$samples"
cd "$samples"
"$root/build/example/iffSample" scene.iff
# The same file cut off in the middle of its second object.
head -c 100 scene.iff >truncated.iff
ls -l scene.iff truncated.iff

echo
echo "== the installed tool, $prefix/bin/foundation"
PATH=$prefix/bin:$PATH
run 'foundation iff tree scene.iff'
run 'foundation iff tree --json scene.iff'
run 'foundation iff check scene.iff'
run 'foundation iff check truncated.iff'
run "foundation iff cat scene.iff 'FORM:SCEN/LIST:OBJS/FORM:OBJT[2]/NAME' | tr '\\0' '\\n'"
run "foundation iff cat scene.iff 'FORM:SCEN/LIST:OBJS/FORM:OBJT[2]/POSN' | od -An -tx1"
run "foundation iff cat scene.iff 'FORM:SCEN/FORM:ANIM/FRMS' | od -An -tx1"
echo
echo "(an error on purpose: the animation group holds FRMS, not BODY)"
run "foundation iff cat scene.iff 'FORM:SCEN/FORM:ANIM/BODY'"

echo
echo "== an image made by ImageMagick, read, converted and resampled by the installed tool"
echo "   (the conversion plug-in is found beside the library: no variable points at it)"
convert -size 320x200 gradient:navy-orange \( -size 320x200 gradient:white-gray40 \) \
    -compose CopyOpacity -composite sample.png
run 'foundation image formats'
run 'foundation image info sample.png'
run 'foundation image convert sample.png sample.iff'
run 'foundation image info sample.iff'
run 'foundation image info --json sample.iff'
run 'foundation iff tree sample.iff | head -n 8'
run 'foundation image zoom sample.iff thumbnail.jpg 80x50'
run 'foundation image info thumbnail.jpg'
run 'foundation image convert sample.png - | foundation image info -'
echo
echo "(an error on purpose: standard output takes IFF images only)"
run 'foundation image convert --format png sample.iff -'
run 'foundation image convert thumbnail.jpg thumbnail.sgi'
echo
echo "(ImageMagick reads what the tool wrote)"
run 'identify thumbnail.jpg thumbnail.sgi'
run 'foundation version'
run "foundation version '1.0 Beta 3' 3.5.1 4.0"
run 'foundation units convert 1 in cm'
run 'foundation units convert 90 deg rad'
run 'foundation time 3723.5 s'
run 'foundation time 250 24fps'

echo
echo "== a movie of three frames made by ImageMagick, written and described by the installed tool"
echo "   (the movie module is found beside the library, as the image plug-in is)"
for colour in navy teal orange; do
    convert -size 64x48 "gradient:$colour-white" "frame-$colour.png"
done
run 'foundation movie make --fps 24 --codec ffv1 frame-navy.png frame-teal.png frame-orange.png clip.mkv'
run 'foundation movie info clip.mkv'

echo
echo "== a sparse system in Matrix Market files, described and solved by the installed tool"
printf '%s\n' '%%MatrixMarket matrix coordinate real symmetric' '3 3 5' '1 1 4' '2 1 -1' '2 2 4' \
    '3 2 -1' '3 3 4' >laplace.mtx
printf '%s\n' '%%MatrixMarket matrix array real general' '3 1' '1' '2' '3' >rhs.mtx
run 'foundation sparse info laplace.mtx'
run 'foundation sparse solve --method cholesky laplace.mtx rhs.mtx solution.mtx'
run 'cat solution.mtx'

echo
echo "== the installed Python module, with Debian's /usr/bin/python3 (the library found beside it)"
if [[ -d "$prefix/lib/python3/dist-packages/foundation" ]]; then
    run "PYTHONPATH='$prefix/lib/python3/dist-packages' \
LD_LIBRARY_PATH='$(dirname "$(find "$prefix" -name 'libfoundation.so.1' | head -n 1)")' \
/usr/bin/python3 '$root/python/examples/sceneSummary.py' scene.iff sample.iff"
else
    echo "(not built: Python 3's development files or pybind11 missing)"
fi
