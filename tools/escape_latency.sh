#!/usr/bin/env bash
# By hand, not part of the tests (real time, slow): how long the demo takes to close after
# Escape while the pointer moves over its window 1000 times a second.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" tools/escape_latency.sh BUILD_DIR SECONDS [RUNS]
#
# Each run starts the demo (its own working directory and XDG_RUNTIME_DIR, a window title of
# its own), waits until the assets are loaded and the piece plays, then `xwin escape-in-motion`
# moves the pointer for SECONDS, types Escape while the motion goes on and prints the
# milliseconds from the key to the window's disappearance. One line per run, with the exit code.
# Each log line is stamped as it arrives (the program writes every line at once), so each run
# also shows where the time went: from the key to the first release the demo logs (its frame
# loop has seen the close request, after the rest of the frame in progress, whose drawing the
# request skips), and from there to
# the window's disappearance (the release of every asset and the end of the demo's thread).
set -uo pipefail
. "$(dirname "$0")/wait_exit.sh"
build=$(cd "$1" && pwd)
seconds=$2
runs=${3:-3}
title="Escape Run"
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

for i in $(seq "$runs"); do
  dir=$(mktemp -d)
  mkdir -p "$dir/data" "$dir/runtime"
  for e in "$build"/run/data/*; do ln -s "$e" "$dir/data/"; done
  ln -s "$build/run/engine" "$dir/engine"
  printf '[Window]\nsTitle=%s\n' "$title" > "$dir/data/config.ini"
  # ESCAPE_SIZE=WxH: a smaller window makes each frame cheaper, which separates the input
  # path from the time a slow frame takes to finish.
  if [ -n "${ESCAPE_SIZE:-}" ]; then
    printf 'uWidth=%s\nuHeight=%s\n' "${ESCAPE_SIZE%x*}" "${ESCAPE_SIZE#*x}" >> "$dir/data/config.ini"
  fi
  (cd "$dir" && exec env XDG_RUNTIME_DIR="$dir/runtime" "$build/run/far-lanterns" \
    --start-bar 10 > /dev/null \
    2> >(while IFS= read -r line; do printf '%s %s\n' "${EPOCHREALTIME/./}" "$line"; done \
         > "$dir/log.txt")) &
  pid=$!
  "$build/tests/xwin" wait "$title" 60 > /dev/null
  # The city's light mesh is the last thing loaded.
  for _ in $(seq 1200); do
    grep -qF "バーテックス(sprite array base) (id: 17) を作成しました" "$dir/log.txt" && break
    sleep 0.1
  done
  sleep 2
  out=$("$build/tests/xwin" escape-in-motion "$title" "$seconds")
  xs=$?
  read -r ms key <<< "$out"
  wait_exit "$pid" 300
  sleep 0.2  # the stamping reader drains the last lines
  seen=?
  if [ -n "${key:-}" ]; then
    seen=$(awk -v key="$key" '$1 > key && /を破棄しました/ { printf "%.1f", ($1 - key) / 1000; exit }' \
      "$dir/log.txt")
  fi
  echo "run $i: ${seconds} s of motion, Escape to window gone: ${ms:-?} ms (xwin exit $xs)," \
    "of which Escape to the demo's first release: ${seen:-?} ms, program exit $code"
  rm -rf "$dir"
done
