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
out=build/fuzz
mkdir -p "$out/corpus" "$out/findings"
rc=0
"$out/tests/fuzz/settings_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/fuzz/settings.dict -artifact_prefix="$out/findings/" -print_final_stats=1 "$@" \
  "$out/corpus" tests/fuzz/seeds >"$out/fuzz.log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -n 80 "$out/fuzz.log"
  echo "settings fuzzer: finding in $out/findings/ (keep it as a regression: tests/fuzz/regressions/)"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$out/fuzz.log" || true
