#!/bin/bash
# The Windows program under Wine with a stand-in hardware library beside it,
# in a directory of its own with the test ROMs under the factory names: the
# stand-in's call log must show what the emulated machine did.
#
# hardware.sh hardsid <tavo.exe> <rom dir> <stand-in dir>
#   "-sidengine 3" with the stand-in HARDSID.DLL and the SID test KERNAL
#   (tests/roms/sidkernal.s): its SID writes in order, on device 0 for the
#   first SID and 1 for the second, the registers masked, then its read.
# hardware.sh opencbm <tavo.exe> <rom dir> <stand-in dir>
#   Unit 8 a real drive ("-device8 2") on the stand-in opencbm.dll, which
#   serves the file "P", and the serial test KERNAL (tests/roms/serialkernal.s)
#   loading it through the serial traps (true drive emulation off): the
#   LOAD's bus calls in order.
# hardware.sh wpcap <tavo.exe> <rom dir> <stand-in dir>
#   The ethernet cartridge ("-tfe") on the stand-in wpcap.dll and the test
#   cartridge (tests/roms/tfecart.s) sending one frame: the adapter opened,
#   then the frame sent, and the stand-in's frame file holds exactly it.
set -u
mode=$1 exe=$2 roms=$3 standins=$4
. "$(dirname "${BASH_SOURCE[0]}")/wine_display.sh"

cp "$exe" "$work/tavo.exe"
cp "$roms/basic.bin" "$work/basic"
cp "$roms/chargen.bin" "$work/chargen"
case $mode in
hardsid)
    cp "$roms/sidkernal.bin" "$work/kernal"
    cp "$standins/hardsid/HARDSID.DLL" "$work/"
    options=(-sidstereo -sidengine 3)
    last_call=ReadFromHardSID
    expected=()
    for r in $(seq 0 24); do
        expected+=("$(printf 'WriteToHardSID 0 %02x %02x' "$r" $((0x40 + r)))")
    done
    expected+=("WriteToHardSID 1 00 80" "WriteToHardSID 1 04 81" "WriteToHardSID 1 18 82"
               "WriteToHardSID 0 18 0f" "WriteToHardSID 0 1f 7f" "ReadFromHardSID 0 1b")
    ;;
opencbm)
    cp "$roms/serialkernal.bin" "$work/kernal"
    cp "$standins/opencbm/opencbm.dll" "$work/"
    options=(-device8 2 +truedrive)
    last_call="cbm_close"
    # From the OPEN on: the name "P", the data channel read up to EOI with
    # the last byte of "HELLO", UNTALK and the CLOSE.
    expected=("cbm_open 8 0 0" "cbm_raw_write 50" "cbm_unlisten" "cbm_talk 8 0")
    for byte in 48 45 4c 4c; do
        expected+=("cbm_raw_read $byte" "cbm_get_eoi 0")
    done
    expected+=("cbm_raw_read 4f" "cbm_get_eoi 1" "cbm_untalk" "cbm_close 8 0")
    ;;
wpcap)
    cp "$roms/kernal.bin" "$work/kernal"
    cp "$standins/wpcap/wpcap.dll" "$work/"
    options=(-tfe -cartcrt "$(winepath -w "$roms/tfecart.bin" 2>/dev/null)")
    last_call="pcap_sendpacket"
    expected=("pcap_findalldevs" "pcap_open_live standin0 1700 1 20" "pcap_setnonblock 1"
              "pcap_datalink" "pcap_freealldevs" "pcap_sendpacket 64")
    ;;
*)
    echo "hardware.sh: unknown mode $mode"
    exit 2
    ;;
esac

dir=$(winepath -w "$work" 2>/dev/null)
(cd "$work" && exec timeout -s KILL 60 wine ./tavo.exe -console -directory "$dir" "${options[@]}" \
    >"$work/out.txt" 2>&1) &
tavo_pid=$!
for _ in $(seq 1 500); do
    grep -q "^$last_call" "$work/calls.log" 2>/dev/null && break
    kill -0 "$tavo_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$tavo_pid" 2>/dev/null
wait "$tavo_pid" 2>/dev/null
tavo_pid=

python3 - "$work/calls.log" "$mode" "${expected[@]}" <<'PY'
import sys
try:
    calls = [l.rstrip('\r\n') for l in open(sys.argv[1])]
except OSError:
    calls = []
mode, expected = sys.argv[2], sys.argv[3:]
# The SID's calls start with the KERNAL's first store; the drive's with the
# OPEN, after the driver was opened and the drive reset.
start = calls.index(expected[0]) if mode == 'opencbm' and expected[0] in calls else 0
got = calls[start:start + len(expected)]
if got != expected:
    print('calls.log:')
    print('\n'.join(calls))
    for want, have in zip(expected, got + [''] * len(expected)):
        if want != have:
            print('first difference: expected %r, got %r' % (want, have))
            break
    sys.exit(1)
print('%d calls as expected' % len(expected))
PY
status=$?
if [ $status -eq 0 ] && [ "$mode" = wpcap ]; then
    python3 - "$work/frames.bin" <<'PY'
import sys
frame = bytes([0xff] * 6 + [0x00, 0x80, 0x10, 0x0c, 0x64, 0x01, 0x08, 0x00,
               0x45, 0x00, 0x00, 0x32, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00,
               0xc0, 0xa8, 0x00, 0x40, 0xff, 0xff, 0xff, 0xff] + list(range(1, 0x1f)))
try:
    sent = open(sys.argv[1], 'rb').read()
except OSError:
    sent = b''
if sent != frame:
    sys.exit('frames.bin holds %d bytes: %s' % (len(sent), sent.hex()))
print('the frame arrived whole')
PY
    status=$?
fi
[ $status -eq 0 ] || { echo "---- tavo.log"; cat "$work/tavo.log" 2>/dev/null; }
exit $status
