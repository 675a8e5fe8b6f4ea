#!/usr/bin/env bash
# Builds the Debian packages from a configured build (cpack -G DEB), unpacks them into a scratch
# root with dpkg-deb -x (nothing is installed on the machine), checks their names, contents and
# dependencies, runs lintian on them, and builds tests/package against the unpacked files: a
# consumer through find_package(foundation 1.0), the same through pkg-config, and the installed
# tool. Then runs those tests, and builds and runs a program with the README's pkg-config line.
#   tools/packageTest.sh [BUILD_DIR [WORK_DIR]]
# BUILD_DIR: a built tree of this project (default build/test-release); WORK_DIR (default
# BUILD_DIR/package-test) is emptied first when this script made it (it leaves a stamp file in
# it); an existing directory that is neither empty nor stamped is refused, not removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test-release}" && pwd)
work=${2:-$build/package-test}
jobs=${JOBS:-$(nproc)}
stamp=.foundation-package-test

fail() {
    echo "package test: $*" >&2
    exit 1
}

if [[ -e "$work" || -L "$work" ]]; then
    [[ -d "$work" && ! -L "$work" ]] || fail "$work is not a directory (a symbolic link is not followed)"
    if [[ -f "$work/$stamp" ]]; then
        rm -rf "$work"
    elif [[ -n "$(ls -A "$work")" ]]; then
        fail "$work holds files this script did not make (no $stamp in it): give an empty or new WORK_DIR"
    fi
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
touch "$work/$stamp"
mkdir -p "$work/debs" "$work/root"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }

# One package per component, each unpacked into the scratch root.
declare -A deb
for package in libfoundation1 libfoundation-dev foundation-tools foundation-image-server \
    foundation-setup; do
    files=("$work/debs/${package}"_*.deb)
    [[ -f "${files[0]}" ]] || fail "no package $package"
    deb[$package]=${files[0]}
    dpkg-deb -x "${files[0]}" "$work/root"
    echo "$(basename "${files[0]}"): Depends: $(dpkg-deb -f "${files[0]}" Depends)"
done
# The parts built only where their libraries are (the sparse-matrix library over SuiteSparse, the
# movie module over FFmpeg): unpacked and checked the same way when the build made them.
for package in libfoundation-sparse1 foundation-movie-server python3-foundation; do
    files=("$work/debs/${package}"_*.deb)
    [[ -f "${files[0]}" ]] || continue
    deb[$package]=${files[0]}
    dpkg-deb -x "${files[0]}" "$work/root"
    echo "$(basename "${files[0]}"): Depends: $(dpkg-deb -f "${files[0]}" Depends)"
done

# What belongs where: the versioned libraries at run time, the link and the package files for
# development, the program in the tool's package.
contains() {
    grep -Eq "$2" <<<"$(dpkg-deb -c "${deb[$1]}")" || fail "$1 lacks $2"
}
contains libfoundation1 '/libfoundation\.so\.1 -> '
contains libfoundation1 '/libQuonRes\.so\.1 -> '
contains libfoundation-dev '/libfoundation\.so -> libfoundation\.so\.1$'
contains libfoundation-dev '/include/foundation/foundation\.h$'
contains libfoundation-dev '/cmake/foundation/foundationConfigVersion\.cmake$'
contains libfoundation-dev '/pkgconfig/foundation\.pc$'
contains foundation-tools '/bin/foundation$'
contains foundation-image-server '/foundation/bin/imageServer\.so$'
for format in png jpeg tiff exr sgi; do
    contains foundation-image-server "/foundation/bin/plug-ins/$format\.so$"
done
# The dialog program where a package's own programs belong, started as foundation-setup: never a
# bare /usr/bin/setup, a name other systems use.
contains foundation-setup '\./usr/lib/foundation/setup$'
contains foundation-setup '\./usr/bin/foundation-setup -> \.\./lib/foundation/setup$'
if grep -Eq '/bin/setup$' <<<"$(dpkg-deb -c "${deb[foundation-setup]}")"; then
    fail "foundation-setup installs a bare setup on the search path"
fi
# What Debian asks of every package: the libraries in the multiarch directory, a copyright file
# that names the project and a changelog in each, manual pages for the programs on the search
# path, the ldconfig trigger of the shared library; the API reference with the development files.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contains libfoundation1 "\./usr/lib/$multiarch/libfoundation\.so\.1 -> "
contains libfoundation1 "\./usr/lib/$multiarch/libQuonRes\.so\.1 -> "
contains libfoundation-dev "\./usr/lib/$multiarch/pkgconfig/foundation\.pc$"
contains libfoundation-dev "\./usr/lib/$multiarch/cmake/foundation/foundationConfig\.cmake$"
contains foundation-image-server "\./usr/lib/$multiarch/foundation/bin/imageServer\.so$"
for package in "${!deb[@]}"; do
    contains "$package" "\./usr/share/doc/$package/copyright$"
    contains "$package" "\./usr/share/doc/$package/changelog\.Debian\.gz$"
done
grep -q '^Upstream-Name: foundation$' "$work/root/usr/share/doc/libfoundation1/copyright" ||
    fail "the copyright file does not name the project"
contains foundation-tools '\./usr/share/man/man1/foundation\.1\.gz$'
contains foundation-setup '\./usr/share/man/man1/foundation-setup\.1\.gz$'
contains libfoundation-dev '\./usr/share/doc/libfoundation-dev/html/index\.html$'
triggers=$(dpkg-deb --ctrl-tarfile "${deb[libfoundation1]}" | tar -xOf - ./triggers)
[[ "$triggers" == "activate-noawait ldconfig" ]] || fail "libfoundation1 has no ldconfig trigger"
# lintian: no error and no warning. An initial release that closes no bug report is what these
# packages are (they are not uploaded to Debian, where the first upload closes its ITP bug).
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
    "${deb[@]}" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
if grep -Eq '\.so$|/include/' <<<"$(dpkg-deb -c "${deb[libfoundation1]}")"; then
    fail "libfoundation1 carries development files or the image plug-in"
fi
depends() {
    grep -Eq "(^|, )$2( |,|$)" <<<"$(dpkg-deb -f "${deb[$1]}" Depends)" ||
        fail "$1 does not depend on $2"
}
depends libfoundation1 libstdc\\+\\+6
depends libfoundation1 libc6
depends libfoundation-dev libfoundation1
depends foundation-tools libfoundation1
depends foundation-tools libstdc\\+\\+6
depends foundation-tools foundation-image-server
depends foundation-image-server libfoundation1
depends foundation-image-server 'libpng16-16'
depends foundation-image-server 'libjpeg62-turbo'
depends foundation-image-server 'libtiff6'
depends foundation-image-server 'libopenexr-3-1-30'
# The tool's floating-point OpenEXR path is a module of the plug-in's package: the tool itself
# links no codec.
contains foundation-image-server "\./usr/lib/$multiarch/foundation/bin/exrFloat\.so$"
if grep -q openexr <<<"$(dpkg-deb -f "${deb[foundation-tools]}" Depends)"; then
    fail "foundation-tools depends on OpenEXR"
fi
depends foundation-setup 'libgtk-3-0'
if [[ -n "${deb[python3-foundation]:-}" ]]; then
    contains python3-foundation '\./usr/lib/python3/dist-packages/foundation/_foundation\.cpython-[^/]*\.so$'
    contains python3-foundation '\./usr/lib/python3/dist-packages/foundation/iff\.pyi$'
    depends python3-foundation libfoundation1
    depends python3-foundation foundation-image-server
    depends python3-foundation python3-numpy
fi
# The tool's sparse commands are a module of the sparse library's package, which the tool only
# suggests: the tool links nothing of SuiteSparse (partly GPL).
if [[ -n "${deb[libfoundation-sparse1]:-}" ]]; then
    contains libfoundation-sparse1 "\./usr/lib/$multiarch/foundation/bin/sparseCommands\.so$"
    depends libfoundation-sparse1 libfoundation1
    if grep -q sparse <<<"$(dpkg-deb -f "${deb[foundation-tools]}" Depends)"; then
        fail "foundation-tools depends on the sparse library's package"
    fi
    [[ "$(dpkg-deb -f "${deb[foundation-tools]}" Suggests)" == *libfoundation-sparse1* ]] ||
        fail "foundation-tools does not suggest libfoundation-sparse1"
fi
if grep -q libfoundation <<<"$(dpkg-deb -f "${deb[foundation-setup]}" Depends)"; then
    fail "foundation-setup depends on the library, which it does not use"
fi

# The version file accepts 1.0 and refuses another major version.
usr=$work/root/usr
config=$(find "$usr" -name foundationConfigVersion.cmake | head -n 1)
cat >"$work/version.cmake" <<SCRIPT
string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "\${PACKAGE_FIND_VERSION}")
set(CMAKE_SIZEOF_VOID_P 8)
include("$config")
message("\${PACKAGE_VERSION_COMPATIBLE}")
SCRIPT
for wanted in 1.0:TRUE 1:TRUE 2.0:FALSE 0.1:FALSE; do
    answer=$(cmake -DPACKAGE_FIND_VERSION="${wanted%%:*}" -P "$work/version.cmake" 2>&1)
    [[ "$answer" == "${wanted#*:}" ]] || fail "version ${wanted%%:*}: compatible is '$answer'"
done

# The consumers and the tool, from the scratch root only.
pcdir=$(dirname "$(find "$usr" -name foundation.pc | head -n 1)")
PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH='' cmake -S "$root/tests/package" -B "$work/consumer" \
    -G Ninja -DCMAKE_PREFIX_PATH="$usr" >"$work/configure.log" ||
    { cat "$work/configure.log" >&2; fail "configuring the consumers failed"; }
cmake --build "$work/consumer" -j "$jobs"
ctest --test-dir "$work/consumer" --output-on-failure

# The command line the README gives a newcomer, as written there: pkg-config's flags, then the
# source, then pkg-config's libraries, the order a linker needs.
(
    export PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH=''
    g++ $(pkg-config --cflags foundation) -o "$work/readmeProgram" "$root/tests/package/consumer.cpp" \
        $(pkg-config --libs foundation)
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir foundation) "$work/readmeProgram" \
        >"$work/readmeProgram.log" 2>&1
) || { cat "$work/readmeProgram.log" >&2 2>/dev/null; fail "the README's pkg-config command line"; }
echo "package test: the README's pkg-config command line builds and runs"

# A program of an ordinary user against the unpacked packages, run as a user who is not root.
"$root/tools/packageUserTest.sh" "$work/root"

# The Python module from the scratch root (Debian's python3, a user who is not root) and from pip.
if [[ -n "${deb[python3-foundation]:-}" ]]; then
    "$root/tools/packagePythonTest.sh" "$work/root" "$work"
fi
