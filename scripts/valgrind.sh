#!/usr/bin/env bash
# Runs every test program of the x86-64 build under valgrind's memcheck and
# fails on memcheck errors only (invalid accesses, uninitialised values, leaks).
#
# valgrind computes x87 arithmetic at double precision, so the bit-exact tests
# fail under it by design. Rather than keep a filter list of those suites in
# step with the tests, memcheck reports through an exit code of its own (99)
# and a test program that exits 1 (assertion failures) counts as clean here:
# the same assertions run natively in the x86-64 and i386 suites. Errors of
# forked children, whose exit codes a test may not pass on, are found by the
# markers around every error in the log.
#
# Only x86-64: valgrind's 32-bit tool is itself a 32-bit program, and the i386
# suite runs under qemu-i386 where the kernel runs no 32-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/x86-64
# memcheck gives every byte of a block a shadow state when it is allocated:
# the loads of sparse files of many GiB, which ask for a block of the file's
# size and touch only its first pages, take minutes here. The native and
# ASan runs cover them.
export GTEST_FILTER=-Settings.LargeFilesWithShortTextsLoad
logs=$build/valgrind
mkdir -p "$logs"

run_one() {
  local prog=$1 log=$logs/$(basename "$1").log rc=0
  valgrind --error-exitcode=99 --error-markers=MEMCHECK-ERROR,MEMCHECK-END --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --track-origins=yes --suppressions=tests/valgrind.supp \
    --quiet "$prog" >"$log" 2>&1 || rc=$?
  if [ "$rc" -gt 1 ] || grep -q MEMCHECK-ERROR "$log"; then
    echo "FAILED ($rc): $prog"
    cat "$log"
    return 1
  fi
  echo "clean: $prog"
}
export -f run_one
export logs

find "$build/tests" -maxdepth 1 -type f -executable -name '*_test' -print0 |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'run_one "$0"'
