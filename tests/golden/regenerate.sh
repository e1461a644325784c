#!/usr/bin/env bash
# Regenerates the golden stills from the current build (after a deliberate change of the
# pictures): builds the program and the golden test, runs the test in its regenerate mode
# under a virtual X display, and lists what changed. Review the new pictures before committing.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target far-lanterns golden_tests
(cd build && PLUME_GOLDEN_REGENERATE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
   ctest -R 'Golden\.' --output-on-failure)
git status --short tests/golden
