#!/bin/bash
# Autostart as a user starts it: "-autostart <dir>/hello.d64:hello" with the
# test KERNAL tests/roms/autostartkernal.s. The disk holds HELLO, a program
# at $C000 that turns border and background green. The log must show the
# reset for 'HELLO' and the program's start; under Wine the window must then
# be mostly green.
#
# autostart.sh native <tavo> <rom dir>
# autostart.sh wine <tavo.exe> <rom dir>
set -u
mode=$1 exe=$2 roms=$3

. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"

# A D64 whose directory holds one closed PRG, "HELLO" with $A0 filler.
python3 "$(dirname "${BASH_SOURCE[0]}")/hello_disk.py" "$work/hello.d64"

if [ "$mode" = wine ]; then
    own_wine_prefix
    start_display 1024 768
    copy_tavo "$exe" "$roms"
    kernal=autostartkernal.bin tavo_timeout=90
    start_tavo -autostart "$(winepath -w "$work/hello.d64" 2>/dev/null):hello"
else
    (cd "$work" && exec timeout -s KILL 90 "$exe" -console -logfile "$log" -directory "$roms" \
        -kernal autostartkernal.bin -basic basic.bin -chargen chargen.bin \
        -autostart "$work/hello.d64:hello" >"$work/out.txt" 2>&1) &
    tavo_pid=$!
fi

started=
for _ in $(seq 1 600); do
    grep -q "Starting program\." "$log" 2>/dev/null && { started=1; break; }
    kill -0 "$tavo_pid" 2>/dev/null || break
    sleep 0.1
done

fail=0
if [ -z "$started" ]; then
    echo "the program was not started"
    fail=1
elif [ "$mode" = wine ]; then
    sleep 2
    id=$(wait_window "TAVO: C64 emulator( at .*)?") || { echo "no emulation window"; fail=1; }
    if [ -n "$id" ]; then
        screenshot "$id" shot
        python3 - "$work/shot.rgb" <<'PY' || fail=1
import sys
data = open(sys.argv[1], 'rb').read()
pixels = len(data) // 3
green = sum(1 for i in range(0, len(data), 3)
            if data[i + 1] > data[i] + 40 and data[i + 1] > data[i + 2] + 40)
print("%d of %d pixels green" % (green, pixels))
sys.exit(0 if green * 2 > pixels else 1)
PY
    fi
fi
for line in "AUTOSTART: Resetting the machine to autostart 'HELLO'" \
            "AUTOSTART: Loading program 'HELLO'" "AUTOSTART: Starting program."; do
    grep -qF "$line" "$log" 2>/dev/null || { echo "not logged: $line"; fail=1; }
done
kill -TERM "$tavo_pid" 2>/dev/null
wait "$tavo_pid" 2>/dev/null
tavo_pid=
if [ $fail -ne 0 ]; then
    echo "---- log"
    cat "$log" 2>/dev/null
    [ -f "$work/out.txt" ] && cat "$work/out.txt"
fi
exit $fail
