#!/usr/bin/env bash
# The engine once more under AddressSanitizer (leaks checked at exit) and UBSan: the test
# programs that need no display, run without one (the few tests that want a window skip
# themselves; the program tests run the sanitized demo on its display-less path).
#
#   tools/sanitizer_tests.sh [BUILD_DIR]
#
# Without BUILD_DIR it configures and builds build-asan (PLUME_SANITIZE, -O1). A BUILD_DIR that
# is already configured with sanitizers (for example a clang tree with PLUME_FUZZ=ON and
# PLUME_TESTS=ON, whose engine objects the fuzz build has compiled already) is used as it is.
# Under X the sanitized program also reports leaks inside the system's display, GL and D-Bus
# libraries (some from modules already unloaded, so they cannot be suppressed by name): that is
# why these runs have no display.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-asan}
# Every test program whose tests mostly need no display. Left out: capture (video encoding,
# slow under the sanitizers), devices (dialogs, camera and pads want a desktop) and golden
# (pictures through GL under X).
programs=(image_tests audio_tests app_tests demo_tests graphics_tests fonts_tests assets_tests
          layout_tests device_tests)

start=$(date +%s)
if [ $# -eq 0 ]; then
  # -O1: the sanitizers' usual level: cheaper to compile than -O3, and stacks stay readable.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUME_TESTS=ON \
    -DPLUME_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" || exit 1
fi
# The fuzz targets' seeds and past findings run as ctest replays, except in a libFuzzer tree,
# where every fuzzing run starts by running them.
fuzz_tree=no
grep -q '^PLUME_FUZZ:BOOL=ON' "$build/CMakeCache.txt" && fuzz_tree=yes
targets=("${programs[@]}")
if [ "$fuzz_tree" = no ]; then
  for f in tests/fuzz/*.cpp; do
    name=$(basename "$f" .cpp)
    [ "$name" = replay_main ] || targets+=("fuzz_$name")
  done
fi
cmake --build "$build" -j2 --target "${targets[@]}" || exit 1
built=$(date +%s)

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
status=0
for p in "${programs[@]}"; do
  echo "sanitizer tests: $p"
  (cd "$build/run" && env -u DISPLAY -u WAYLAND_DISPLAY PLUME_RUN_DIR="$root/$build/run" \
    PLUME_SOURCE_DIR="$root" PLUME_TEST_TOOLS="$root/$build/tests" \
    ../tests/"$p" --gtest_brief=1) || status=1
done
if [ "$fuzz_tree" = no ]; then
  (cd "$build" && env -u DISPLAY -u WAYLAND_DISPLAY ctest --output-on-failure \
    -R '^fuzz_replay\.') || status=1
fi
echo "sanitizer tests: build $((built - start)) s, tests $(( $(date +%s) - built )) s," \
  "status $status"
exit $status
