#!/bin/bash
# The console program started with a machine snapshot holding a true 1541:
# drivesnapshot_gen saves the machine with the test ROMs and the test DOS
# tests/roms/dos1541.s as unit 8's ROM; the program, given the same ROMs,
# autostarts the snapshot at the test KERNAL's READY. The log must show the
# snapshot read and the drive's reset for the undump, no error, and the
# program must still be running a while later and end at SIGTERM.
#
# drivesnapshot.sh <tavo> <drivesnapshot_gen> <rom dir>
set -u
exe=$1 gen=$2 roms=$3
work=$(mktemp -d)
tavo_pid=
cleanup() {
    [ -n "$tavo_pid" ] && kill -KILL "$tavo_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

snap=$work/drive8.tsf
TAVO_DRIVE_SNAPSHOT=$snap "$gen" >"$work/gen.txt" 2>&1 || { cat "$work/gen.txt"; exit 1; }
[ -s "$snap" ] || { echo "no snapshot written"; exit 1; }

log=$work/tavo.log
(cd "$work" && exec timeout -s KILL 90 "$exe" -console -logfile "$log" -directory "$roms" \
    -kernal autostartkernal.bin -basic basic.bin -chargen chargen.bin \
    -dos1541 dos1541.bin -autostart "$snap" >"$work/out.txt" 2>&1) &
tavo_pid=$!

restored=
for _ in $(seq 1 600); do
    grep -qF "Drive 8: RESET (For undump)." "$log" 2>/dev/null && { restored=1; break; }
    kill -0 "$tavo_pid" 2>/dev/null || break
    sleep 0.1
done
fail=0
if [ -z "$restored" ]; then
    echo "not logged: Drive 8: RESET (For undump)."
    fail=1
else
    sleep 2
    kill -0 "$tavo_pid" 2>/dev/null || { echo "the program did not run on"; fail=1; }
fi
kill -TERM "$tavo_pid" 2>/dev/null
wait "$tavo_pid"
status=$?
tavo_pid=
[ $fail -ne 0 ] || [ $status -eq 255 ] || { echo "exit status $status after SIGTERM"; fail=1; }
for line in "AUTOSTART: Loading snapshot file" "Drive 8: RESET (For undump)." "Exiting..."; do
    grep -qF "$line" "$log" "$work/out.txt" 2>/dev/null || { echo "not logged: $line"; fail=1; }
done
if grep -F -e "Cannot load snapshot" -e "snapshot" "$log" | grep -qi -e "error" -e "cannot" -e "failed"; then
    echo "the snapshot read reported an error"
    fail=1
fi
if [ $fail -ne 0 ]; then
    echo "---- log"
    cat "$log" 2>/dev/null
    cat "$work/out.txt" 2>/dev/null
fi
exit $fail
