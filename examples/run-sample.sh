#!/bin/sh
# Runs the program on a fresh copy of the sample node, made in
# BUILD_DIR/sample-run, and prints the report. The messages kept in
# examples/sample are never stamped.
#
#     sh examples/run-sample.sh BUILD_DIR
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: sh examples/run-sample.sh BUILD_DIR" >&2
  exit 2
fi
examples=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
program="$build/tarnwick"
if [ ! -x "$program" ]; then
  echo "no program at $program: build it first" >&2
  exit 1
fi

run="$build/sample-run"
rm -rf "$run"
cp -R "$examples/sample" "$run"
cd "$run"
status=0
# The sample configuration draws the report in UTF-8.
"$program" tarnwick.cfg || status=$?
if [ -f netmail/transit.log ]; then
  printf '\nStatistics log (%s):\n' "$run/netmail/transit.log"
  cat netmail/transit.log
fi
exit $status
