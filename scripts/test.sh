#!/usr/bin/env bash
# Set-up, both builds and every test of both; then the x86-64 suite again
# under ASan/UBSan (leaks included) and under valgrind's memcheck, and a
# bounded run of the settings fuzzer. Fails if any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
status=0
for preset in x86-64 i386; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$(nproc)" || status=1
done
echo "== tests: asan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)" || status=1
echo "== valgrind: x86-64"
scripts/valgrind.sh || status=1
echo "== settings fuzzer: ${TOMBREL_FUZZ_SECONDS:-60} s"
scripts/fuzz.sh "${TOMBREL_FUZZ_SECONDS:-60}" || status=1
exit $status
