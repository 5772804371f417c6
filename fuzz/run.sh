#!/bin/sh
# Runs one fuzz target on its working corpus, seeded from seeds/:
#   fuzz/run.sh route_db|message|date_address|scan|transit SECONDS MAX_LEN [libFuzzer options]
# Paths are absolute: the scan target makes a scratch directory current.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_BUILD:-$(dirname "$here")/build-fuzz}
target=$1 seconds=$2 maxlen=$3
shift 3
mkdir -p "$here/corpus/$target" "$here/artifacts/$target" "$here/logs"
exec "$out/fuzz_$target" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$here/artifacts/$target/" "$@" \
  "$here/corpus/$target" "$here/seeds/$target"
