#!/usr/bin/env bash
# Runs a program and checks what a user sees: its exit status and lines of
# its output.
#   run_expect.sh STATUS [-l FILE] [-e FIXED_TEXT]... [-n FIXED_TEXT]... [-m COUNT FIXED_TEXT]...
#                 -- PROGRAM ARGS...
# STATUS is a number, "nonzero" or "any"; -e texts must appear in the output
# (standard output and error together, and the file named by -l, such as a
# log the program writes, removed before the run), -n texts must not, -m
# texts may appear on at most COUNT lines.
set -u
want_status=$1; shift
expect=(); reject=(); most_counts=(); most_texts=(); logfile=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    -e) expect+=("$2"); shift 2 ;;
    -n) reject+=("$2"); shift 2 ;;
    -m) most_counts+=("$2"); most_texts+=("$3"); shift 3 ;;
    -l) logfile=$2; shift 2 ;;
    *) echo "run_expect.sh: bad argument $1"; exit 2 ;;
  esac
done
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
[ -z "$logfile" ] || rm -f "$logfile"
"$@" </dev/null >"$out" 2>&1
status=$?
if [ -n "$logfile" ]; then
  echo "---- $logfile" >>"$out"
  [ -f "$logfile" ] && cat "$logfile" >>"$out"
fi
fail=0
if [ "$want_status" = any ]; then
  :
elif [ "$want_status" = nonzero ]; then
  [ $status -ne 0 ] || { echo "expected a non-zero exit status, got 0"; fail=1; }
elif [ $status -ne "$want_status" ]; then
  echo "expected exit status $want_status, got $status"; fail=1
fi
for text in "${expect[@]}"; do
  grep -qF -- "$text" "$out" || { echo "missing in output: $text"; fail=1; }
done
for text in "${reject[@]}"; do
  ! grep -qF -- "$text" "$out" || { echo "unexpected in output: $text"; fail=1; }
done
for i in "${!most_texts[@]}"; do
  lines=$(grep -cF -- "${most_texts[$i]}" "$out")
  [ "$lines" -le "${most_counts[$i]}" ] ||
    { echo "on $lines lines, at most ${most_counts[$i]} wanted: ${most_texts[$i]}"; fail=1; }
done
if [ $fail -ne 0 ]; then echo "---- output of: $*"; head -c 20000 "$out"; fi
exit $fail
