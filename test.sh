#!/usr/bin/env bash
# Sets up the machine, builds everything with tests and runs every test with ctest under a
# virtual X display (window, GL and audio tests included).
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
echo "test.sh: set-up and build $((built - start)) s, tests $(( $(date +%s) - built )) s"
exit $status
