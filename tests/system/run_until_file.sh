#!/usr/bin/env bash
# Runs a program until a file it writes reaches a size, then ends it with
# SIGTERM, so a test waits for output rather than for wall time, which a
# loaded machine stretches. Gives up (SIGTERM all the same) after SECONDS.
#   run_until_file.sh FILE BYTES SECONDS -- PROGRAM ARGS...
# Exits with the program's status.
set -u
file=$1 bytes=$2 seconds=$3
shift 4
"$@" &
pid=$!
deadline=$((SECONDS + seconds))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -ge "$bytes" ] && break
    sleep 0.2
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
