#!/usr/bin/env bash
# Builds the settings fuzzer (preset fuzz) and runs it for SECONDS (default
# 60) from tests/fuzz/seeds plus the corpus it grew in earlier runs. Any
# finding (crash, sanitizer report, broken rule, leak, time-out) fails the run
# and is left in build/fuzz/findings/. Further arguments go to libFuzzer.
#   scripts/fuzz.sh 3600 -jobs=4 -workers=4
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# From its build directory, where libFuzzer leaves the logs of any -jobs.
root=$PWD
cd build/fuzz
mkdir -p corpus findings
rc=0
tests/fuzz/settings_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/tests/fuzz/settings.dict" -artifact_prefix=findings/ -print_final_stats=1 "$@" \
  corpus "$root/tests/fuzz/seeds" >fuzz.log 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -n 80 fuzz.log
  echo "settings fuzzer: finding in build/fuzz/findings/ (keep it as a regression: tests/fuzz/regressions/)"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' fuzz.log || true
