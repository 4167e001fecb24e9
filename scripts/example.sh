#!/usr/bin/env bash
# Set-up, both builds, then the example host run on each target. The i386
# run goes through qemu's user-mode emulator, which runs where the kernel
# runs no 32-bit programs. Arguments go to the example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
echo "== x86-64"
build/x86-64/example/tombrel_example "$@"
echo "== i386"
qemu-i386 build/i386/example/tombrel_example "$@"
