#!/bin/sh
# Builds the codec libraries media recording loads at run time for the
# MinGW-w64 cross build, from Debian's source packages: a static LAME, then a
# minimal shared FFmpeg with only the encoders, muxers and helpers the
# recorder uses. Headers and DLLs go into build/mingw-deps (include/, bin/);
# the program is never linked against them. Debian ships no MinGW FFmpeg.
# JOBS sets the parallel jobs.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/mingw-deps"
work="$root/build/mingw-ffmpeg"
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32

if ls "$deps"/bin/avcodec-*.dll >/dev/null 2>&1 && [ "${1:-}" != "--force" ]; then
    echo "FFmpeg for MinGW already in $deps"
    exit 0
fi

# apt-get source needs a deb-src entry for bookworm main (the libpng script
# adds one when it runs as root).
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "no deb-src entry in /etc/apt: run scripts/build-mingw-libpng.sh as root first" >&2
    exit 1
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
apt-get source lame ffmpeg
lame_src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'lame-*' | head -n 1)
ffmpeg_src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'ffmpeg-*' | head -n 1)
if [ -z "$lame_src" ] || [ -z "$ffmpeg_src" ]; then
    echo "apt-get source lame ffmpeg gave no source trees" >&2
    exit 1
fi

# LAME: the static library only, linked into avcodec's DLL.
lame_prefix="$work/lame-install"
(cd "$lame_src" &&
    ./configure --host=$host --prefix="$lame_prefix" --disable-shared --enable-static \
        --disable-frontend --disable-decoder --disable-gtktest &&
    make -j "$jobs" &&
    make install)

mkdir -p "$work/ffmpeg-build"
cd "$work/ffmpeg-build"
"$ffmpeg_src/configure" --prefix="$deps" \
    --enable-cross-compile --cross-prefix=$host- --arch=x86_64 --target-os=mingw32 \
    --enable-shared --disable-static \
    --disable-everything --disable-programs --disable-autodetect --disable-x86asm \
    --disable-doc --disable-avdevice --disable-avfilter --disable-postproc --disable-network \
    --enable-swscale --enable-swresample --enable-libmp3lame \
    --enable-encoder=mpeg4,mpeg1video,mp2,pcm_s16le,libmp3lame \
    --enable-muxer=avi,mpeg1system,mp3,wav \
    --enable-protocol=file \
    --extra-cflags="-I$lame_prefix/include" --extra-ldflags="-L$lame_prefix/lib"
make -j "$jobs"
make install
# Only the installed headers and DLLs are kept: the sources and objects are
# some 150 MB.
cd "$root"
rm -rf "$work"
echo "FFmpeg for MinGW installed in $deps"
