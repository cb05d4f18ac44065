#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, with
# JOBS builds and tests at once (default: one per processor):
#   JOBS=3 ./scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case "$jobs" in
  *[!0-9]* | 0*) echo "JOBS must be a whole number from 1 up, not \"$jobs\"" >&2; exit 2 ;;
esac
./scripts/deps.sh
# The committed .clang-format is the house format: a file that differs fails
# the run (format it with `clang-format -i`).
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
status=0
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600) || status=$?
# ctest names a skipped test with "Skipped" alone; the reason the test gave
# follows its "file:line: Skipped" line in the run's log.
[ ! -f build/Testing/Temporary/LastTest.log ] || awk '
  /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; why = ""; grab = 0; next }
  /: Skipped$/ { why = ""; grab = 1; next }
  /^\[  SKIPPED \]/ || /^Google Test trace:/ { grab = 0; next }
  grab {
    sub(/^[ \t]+/, ""); sub(/[ \t]+$/, "")
    if ($0 != "") why = why (why == "" ? "" : " ") $0
    next
  }
  /^Skip regular expression found/ {
    if (!n++) print "Skipped tests, and why:"
    print "  " name ": " (why == "" ? "(no reason given)" : why)
  }
' build/Testing/Temporary/LastTest.log
((status == 0)) || exit "$status"

# Text fields that edit a copy living for one call: a key and a focus move in
# one batch must never reach a copy whose frame has returned. AddressSanitizer
# sees such a use only with fake stacks for returned frames. Leaks are
# checked at exit too: Mesa and Xlib keep allocations until then, and only
# those outside libraries are suppressed (scripts/lsan.supp), never ours.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZUDEZUD_SANITIZE=ON
cmake --build build-asan --target test_OOPS_cpp test_Files -j"$jobs"
ASAN_OPTIONS=detect_stack_use_after_return=1:detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  build-asan/tests/test_OOPS_cpp --gtest_filter='*OneBatch*'
# The zip extraction keeps its records and worker sets for the process's
# life: at the exit they must read as kept, not lost.
ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  build-asan/tests/test_Files \
  --gtest_filter='Zip.FoldersFilesAndMacForksTwice:Zip.TwoExtractionsAtOnceComeOutAsOneAfterTheOther'
