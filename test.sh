#!/usr/bin/env bash
# Sets up the machine, builds everything with tests and runs every test with ctest under a
# virtual X display (window, GL and audio tests included); then builds the test programs that
# need no display once more with AddressSanitizer, LeakSanitizer and UBSan and runs them
# (tools/sanitizer_tests.sh, tree build-asan). PLUME_SANITIZER_TESTS=0 leaves that stage out.
set -euo pipefail
cd "$(dirname "$0")"
start=$(date +%s)
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUME_TESTS=ON -DPLUME_BENCH=ON
cmake --build build
built=$(date +%s)
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
cd build
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "$@" || status=$?
cd ..
tested=$(date +%s)
if [ "${PLUME_SANITIZER_TESTS:-1}" != 0 ]; then
  tools/sanitizer_tests.sh || status=1
fi
echo "test.sh: set-up and build $((built - start)) s, tests $((tested - built)) s," \
  "sanitizer build and tests $(( $(date +%s) - tested )) s"
exit $status
