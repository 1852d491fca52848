#!/bin/sh
# Builds a static libpng for the MinGW-w64 cross build from Debian's source
# package, against libz-mingw-w64-dev, and installs it into build/mingw-deps
# (where cmake/dependencies.cmake looks for it). Debian ships no MinGW libpng.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/mingw-deps"
work="$root/build/mingw-libpng"

if [ -f "$deps/lib/libpng16.a" ] && [ "${1:-}" != "--force" ]; then
    echo "libpng for MinGW already in $deps"
    exit 0
fi

if [ ! -f /usr/x86_64-w64-mingw32/lib/libz.a ]; then
    echo "libz-mingw-w64-dev is missing (apt-get install libz-mingw-w64-dev)" >&2
    exit 1
fi

# apt-get source needs a deb-src entry for bookworm main.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "no deb-src entry in /etc/apt: add one for bookworm main (as root)" >&2
        exit 1
    fi
    # The source entry uses the mirror the machine's own bookworm entry uses.
    uri=$(awk '/^URIs:/ { u = $2 } /^Suites:/ && / bookworm( |$)/ { print u; exit }' \
          /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' \
          /etc/apt/sources.list 2>/dev/null || true)
    if [ -z "$uri" ]; then
        echo "no bookworm entry in /etc/apt to derive a deb-src entry from" >&2
        exit 1
    fi
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" > /etc/apt/sources.list.d/bookworm-src.sources
    apt-get update
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
apt-get source libpng1.6
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'libpng1.6-*' | head -n 1)
if [ -z "$src" ]; then
    echo "apt-get source libpng1.6 gave no source tree" >&2
    exit 1
fi

cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
cmake --build "$work/build"
cmake --install "$work/build"
echo "libpng for MinGW installed in $deps"
