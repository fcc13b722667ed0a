#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole project, then the
# libraries that need no display (and their tests) again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the thumbnail-pass stress test under ThreadSanitizer. Needs no
# display: widget tests run on Qt's offscreen platform.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVI_SANITIZE=ON \
  -DORVI_GUI=OFF -DORVI_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_SANITIZE_THREAD=ON \
  -DORVI_GUI=OFF -DORVI_BENCH=OFF >/dev/null
cmake --build "$top/build-tsan" -j "$jobs" --target orvi_viewer_core_tests
TSAN_OPTIONS="suppressions=$top/tests/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1" \
  ctest --test-dir "$top/build-tsan" --output-on-failure -R '^ThumbnailStress\.'
