#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole project, then the
# tests that need real input events (ctest label x11) on an X server of this script's own, then the
# whole project and its tests again under AddressSanitizer and UndefinedBehaviorSanitizer with leak
# detection (the windows and the picture loader included), and the thumbnail-pass stress test under
# ThreadSanitizer. The other widget tests run on Qt's offscreen platform.
# Each phase ends with a line giving its wall time; a phase that fails does not stop the later ones,
# and the script fails at the end, after a summary of every phase.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

failed=()
summary=()
# phase <name> <command...>: runs the command (a function is run with errexit) and reports its time.
phase() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "=== $name"
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  local line="=== $name: $((SECONDS - start)) s"
  [ $rc -eq 0 ] || { line+=" (failed)"; failed+=("$name"); }
  echo "$line"
  summary+=("$line")
}

# The build the programs run from, without debug information (a third cheaper to compile; the
# sanitizer phase keeps line tables for its reports).
build_and_test() {
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" >/dev/null
  cmake --build "$top/build" -j "$jobs"
  ctest --test-dir "$top/build" --output-on-failure -j "$jobs" --timeout 900 -LE x11
}

# The x11 tests on an Xvfb started here and ended when they are done (the scripts among them also
# start servers of their own). PCManFM, the file manager the clipboard and drag tests work beside,
# is installed for them here only.
x11_tests() {
  local dir xvfb rc=0 sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! command -v pcmanfm >/dev/null; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends pcmanfm >/dev/null
  fi
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] || ! kill -0 "$xvfb" 2>/dev/null && break
    sleep 0.1
  done
  if [ -s "$dir/display" ]; then
    DISPLAY=":$(head -n 1 "$dir/display")" QT_QPA_PLATFORM=xcb \
      ctest --test-dir "$top/build" --output-on-failure -j "$jobs" -L x11 --no-tests=error || rc=$?
  else
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    rc=1
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
  return $rc
}

# Everything but the x11 tests, windows included (offscreen), with leak detection; tests/lsan.supp
# holds what Qt and fontconfig keep to the end by design. The code under test is built at -O1, the
# level the sanitizers are made for, with line tables only (-g1: enough for the reports' file and
# line, and a quarter cheaper to compile), and the tests' own code at -O0 (tests/CMakeLists.txt).
asan_tests() {
  cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DORVI_SANITIZE=ON -DORVI_GUI=ON -DORVI_BENCH=OFF >/dev/null
  cmake --build "$top/build-asan" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" --timeout 900 -LE x11
}

# The thumbnail-pass stress test under ThreadSanitizer, built like the sanitizer phase above (-O1,
# line tables only): a third cheaper to compile than an optimised build with full debug information.
tsan_tests() {
  cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DORVI_SANITIZE_THREAD=ON -DORVI_GUI=OFF -DORVI_BENCH=OFF >/dev/null
  cmake --build "$top/build-tsan" -j "$jobs" --target orvi_thumbnail_stress_tests
  TSAN_OPTIONS="suppressions=$top/tests/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1" \
    ctest --test-dir "$top/build-tsan" --output-on-failure --timeout 900 -R '^ThumbnailStress\.'
}

phase "packages" "$top/scripts/install-deps.sh"
phase "build and tests" build_and_test
phase "x11 tests" x11_tests
phase "AddressSanitizer and UndefinedBehaviorSanitizer" asan_tests
phase "ThreadSanitizer" tsan_tests

echo
printf '%s\n' "${summary[@]}"
echo "=== all phases: $SECONDS s on $jobs processors"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
