#!/usr/bin/env bash
# Set-up, both builds, then every test of both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
status=0
for preset in x86-64 i386; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$(nproc)" || status=1
done
exit $status
