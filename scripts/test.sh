#!/usr/bin/env bash
# Set-up, both builds and every test of both; then the x86-64 suite again
# under ASan/UBSan (leaks included), with -fwrapv and under valgrind's
# memcheck, and a bounded run of the settings fuzzer. Fails if any of them
# fails, and ends with one line that sums up the ctest runs and the other
# checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
failed=0

# Runs a ctest preset and adds its counts to the totals.
run_ctest() {
  local rc=0
  ctest --preset "$1" -j "$(nproc)" 2>&1 | tee "$log" || rc=1
  local line total bad
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
}

# Runs one whole check (a command) and counts it as one test.
run_check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

for preset in x86-64 i386; do
  echo "== tests: $preset"
  run_ctest "$preset"
done
echo "== tests: asan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
run_ctest asan
# Signed overflow wraps here: a loop bound that overflows runs its loop
# instead of being folded away, which UBSan cannot see.
echo "== tests: wrapv"
cmake --preset wrapv >/dev/null
cmake --build --preset wrapv -j "$(nproc)"
run_ctest wrapv
echo "== valgrind: x86-64"
run_check scripts/valgrind.sh
echo "== settings fuzzer: ${TOMBREL_FUZZ_SECONDS:-60} s"
run_check scripts/fuzz.sh "${TOMBREL_FUZZ_SECONDS:-60}"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
