#!/bin/sh
# Runs a test program of the Windows build under Wine. Wine's own wpcap.dll
# would capture on the host's real network: only a wpcap.dll beside the
# program (a test's stand-in) may load, and without one there is none.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};wpcap=n"
export WINEDLLOVERRIDES
exec wine "$@"
