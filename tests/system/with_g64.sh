#!/usr/bin/env bash
# Runs a command with a G64 disk image of its own: every "@G64@" in the
# arguments becomes the name of a G64 file (42 tracks, none recorded) in a
# temporary folder, removed afterwards.
#   with_g64.sh PROGRAM ARGS...
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
image=$dir/disk.g64
{ printf 'GCR-1541\000\124\370\036'; head -c 672 /dev/zero; } >"$image"
args=()
for a in "$@"; do args+=("${a//@G64@/$image}"); done
"${args[@]}"
