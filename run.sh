#!/usr/bin/env bash
# Sets up the machine, builds the demo in release mode, stages build/run/ and runs it there.
# Without a display it runs under a virtual X server; without a sound card, OpenAL plays to
# its null device.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target far-lanterns all
cd build/run
if [ -z "${ALSOFT_DRIVERS:-}" ] && ! ls /dev/snd/pcm* >/dev/null 2>&1; then
  export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
fi
# Stills and captures draw offscreen and need no X server at all.
offscreen=false
for arg in "$@"; do
  case "$arg" in --still|--still=*|--capture|--capture=*|--help|-h|--version) offscreen=true ;; esac
done
if [ -z "${DISPLAY:-}" ] && [ "$offscreen" = false ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" ./far-lanterns "$@"
fi
exec ./far-lanterns "$@"
