#!/usr/bin/env bash
# The test KERNAL tests/roms/printkernal.s prints a text line and a
# bit-image line on unit 4 while the console program runs it, as a user
# starts it with the test ROM set, in which the test printer character ROM
# is "mps803".
#
# printer.sh graphics <tavo> <rom dir> <page> [wine]
#   "mps803" into page images: the one page written equals <page> byte for
#   byte (its palette from mps803.tpl, found beside the program).
# printer.sh nl10 <tavo> <rom dir> <page> [wine]
#   "nl10" with tests/roms/nl10kernal.s, whose form feed ends the one page:
#   it equals <page> byte for byte.
# printer.sh ascii <tavo> <rom dir> <page> [wine]
#   "ascii" into a text file: exactly the bytes sent, 10 after each 13.
# With "wine" the Windows program runs under Wine in a prefix of its own.
set -u
what=$1 exe=$(realpath "$2") roms=$(realpath "$3") golden=$(realpath "$4") host=${5:-native}

if [ "$host" = wine ]; then
    . "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
    own_wine_prefix
    # A copy beside its own PRINTER folder, with its own configuration file.
    cp "$exe" "$work/tavo.exe"
    cp -r "$(dirname "$exe")/PRINTER" "$work/"
    host_path() { winepath -w "$1" 2>/dev/null; }
    program=(wine ./tavo.exe)
    wait_seconds=60
else
    work=$(mktemp -d)
    tavo_pid=
    trap '[ -n "$tavo_pid" ] && kill "$tavo_pid" 2>/dev/null; rm -rf "$work"' EXIT
    host_path() { echo "$1"; }
    program=("$exe")
    wait_seconds=10
fi
mkdir "$work/files"
files=$(host_path "$work/files")
rom_dir=$(host_path "$roms")
sep=/
[ "$host" = wine ] && sep=\\

kernal=printkernal.bin
case $what in
nl10)
    out=$work/files/page01.bmp
    kernal=nl10kernal.bin
    cp "$golden" "$work/expected"
    options=(-device4 1 -pr4drv nl10 -pr4output graphics -prtxtdev1 "$files${sep}page")
    ;;
graphics)
    out=$work/files/page01.bmp
    cp "$golden" "$work/expected"
    options=(-device4 1 -pr4drv mps803 -pr4output graphics -prtxtdev1 "$files${sep}page")
    ;;
ascii)
    out=$work/files/out.txt
    python3 - "$roms/printkernal.bin" "$work/expected" <<'PY'
import sys
rom = open(sys.argv[1], 'rb').read()
stream = rom[0x1001:0x1001 + rom[0x1000]]
open(sys.argv[2], 'wb').write(stream.replace(b'\r', b'\r\n'))
PY
    options=(-device4 1 -pr4drv ascii -pr4output text -prtxtdev1 "$files${sep}out.txt")
    ;;
esac
size=$(stat -c %s "$work/expected")

(cd "$work" && exec timeout -s KILL $((wait_seconds + 10)) "${program[@]}" -console \
    -logfile "$files${sep}log.txt" -directory "$files;$rom_dir;\$\$" \
    -kernal "$kernal" -basic basic.bin -chargen chargen.bin "${options[@]}" \
    >"$work/output.txt" 2>&1) &
tavo_pid=$!
# The file is complete when the KERNAL's CLOSE ends the job.
for _ in $(seq 1 $((wait_seconds * 10))); do
    [ -f "$out" ] && [ "$(stat -c %s "$out")" -ge "$size" ] && break
    sleep 0.1
done
sleep 0.5
kill "$tavo_pid" 2>/dev/null
wait "$tavo_pid" 2>/dev/null
tavo_pid=

fail=0
if ! cmp "$out" "$work/expected"; then
    echo "$out differs from the expected $what output"
    fail=1
fi
# No error but that no drive ROM is there (one line per drive model and one
# for all), which the program runs on after.
if [ "$host" = native ] && grep -F "Error" "$work/files/log.txt" |
    grep -vF -e "No ROM image found at all!" -e "ROM image not found.  Hardware-level"; then
    fail=1
fi
if [ $fail -ne 0 ]; then
    cat "$work/output.txt" "$work/files/log.txt" 2>/dev/null | head -c 20000
fi
exit $fail
