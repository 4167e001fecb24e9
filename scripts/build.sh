#!/usr/bin/env bash
# Configures and builds both targets (i386 and x86-64).
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in i386 x86-64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
