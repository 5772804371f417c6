#!/bin/sh
# Runs a Windows program under wine in the build tree's prefix, with wine's
# own notes kept off the error stream. Under load wine now and then fails
# to start a program at all: it ends at once, having printed nothing. Every
# test program prints before it does anything, so such a run is tried again
# (twice at most); a program that ran and failed is never run again.
# Usage: wine-run.sh WINEPREFIX PROGRAM [ARGUMENT...]
WINEPREFIX=$1
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$scratch/out" ] || [ -s "$scratch/err" ]; then break; fi
  echo "wine-run: $1 did not start (status $status, attempt $attempt)" >>"$scratch/notes"
  sleep 1
done
cat "$scratch/out"
cat "$scratch/err" >&2
if [ -s "$scratch/notes" ]; then cat "$scratch/notes" >&2; fi
exit "$status"
