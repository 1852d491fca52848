#!/bin/bash
# The file-system device as a user starts it: "-fs8 <dir>" with the test
# KERNAL tests/roms/fscopykernal.s, which loads "HELLO" from unit 8 through
# the serial traps (true drive emulation off) and saves it as "COPY".
# Afterwards <dir> holds COPY.P00 (header "C64File", 0, "COPY") with hello's
# bytes, and nothing else in or beside <dir> has changed.
#
# fsdevice.sh native <tavo> <rom dir>
# fsdevice.sh wine <tavo.exe> <rom dir>
set -u
mode=$1 exe=$2 roms=$3

# The work directory, its removal at exit and, under Wine, a prefix of the
# run's own: waiting for its wineserver then waits for this run alone, not
# for the other tests that share the common prefix.
. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"
[ "$mode" = wine ] && own_wine_prefix

# The served directory, a file beside it, and the program's own folder.
mkdir -p "$work/data/served" "$work/program"
python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes([1, 8] + [(i * 7 + 3) & 255 for i in range(598)]))' \
    "$work/data/served/hello"
echo "beside the served directory" > "$work/data/beside"
# Every entry of the data folder with its size, times and contents; the
# served directory's own entry changes with its new file and COPY.P00 is
# checked apart.
state() {
    cd "$work/data" || exit 1
    find . ! -path ./served ! -path ./served/COPY.P00 -print0 | sort -z |
        xargs -0 ls -ld --time-style=+%s.%N
    find . -type f ! -path ./served/COPY.P00 -print0 | sort -z | xargs -0 sha1sum
    cd - >/dev/null || exit 1
}
state > "$work/before"

served=$work/data/served
if [ "$mode" = wine ]; then
    cp "$exe" "$work/program/tavo.exe"
    win_roms=$(winepath -w "$roms" 2>/dev/null)
    win_served=$(winepath -w "$served" 2>/dev/null)
    (cd "$work/program" && exec timeout -s KILL 90 wine ./tavo.exe -console -logfile tavo.log \
        -kernal "$win_roms\\fscopykernal.bin" -basic "$win_roms\\basic.bin" \
        -chargen "$win_roms\\chargen.bin" -fs8 "$win_served" +truedrive >"$work/program/out.txt" 2>&1) &
else
    (cd "$work/program" && exec timeout -s KILL 60 "$exe" -console -directory "$roms" \
        -kernal fscopykernal.bin -basic basic.bin -chargen chargen.bin \
        -fs8 "$served" +truedrive >"$work/program/out.txt" 2>&1) &
fi
tavo_pid=$!

# COPY.P00 is complete once the ROM has closed it: its size is then the
# header and all of hello's bytes.
want=$((26 + 600))
for _ in $(seq 1 600); do
    [ "$(stat -c %s "$served/COPY.P00" 2>/dev/null)" = "$want" ] && break
    kill -0 "$tavo_pid" 2>/dev/null || break
    sleep 0.1
done
sleep 0.5
kill -TERM "$tavo_pid" 2>/dev/null
wait "$tavo_pid" 2>/dev/null
tavo_pid=
# Every process of the run's prefix ended: nothing writes any more.
[ "$mode" = wine ] && { timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null; }

fail=0
if [ ! -f "$served/COPY.P00" ]; then
    echo "no COPY.P00 in the served directory"
    fail=1
else
    python3 - "$served/COPY.P00" "$served/hello" <<'PY' || fail=1
import sys
copy, hello = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
header = b'C64File\0' + b'COPY'.ljust(16, b'\0') + b'\0\0'
if copy[:26] != header:
    sys.exit('header %r' % copy[:26])
if copy[26:] != hello:
    sys.exit('%d bytes after the header, not hello\'s %d' % (len(copy) - 26, len(hello)))
PY
fi
if [ "$(ls -A "$served" | tr '\n' ' ')" != "COPY.P00 hello " ]; then
    echo "the served directory holds: $(ls -A "$served" | tr '\n' ' ')"
    fail=1
fi
state > "$work/after"
if ! diff "$work/before" "$work/after"; then
    echo "the served directory or its neighbours changed"
    fail=1
fi
if [ $fail -ne 0 ]; then
    echo "---- output"
    cat "$work/program/out.txt"
    [ -f "$work/program/tavo.log" ] && cat "$work/program/tavo.log"
fi
exit $fail
