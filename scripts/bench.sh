#!/usr/bin/env bash
# Set-up, the x86-64 build, then the benchmarks of the step and the
# write-back. Never part of the tests. Arguments go to the benchmark program
# (for example --benchmark_filter=rk4 or --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset x86-64 >/dev/null
cmake --build --preset x86-64 -j "$(nproc)" --target Tombrel tombrel_bench
exec build/x86-64/bench/tombrel_bench "$@"
