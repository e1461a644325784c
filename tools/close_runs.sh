#!/usr/bin/env bash
# By hand, not part of the tests (real-time playback, slow): closes the demo's window the way
# the window manager does, at each stage of a run, and prints the exit code of each run.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" tools/close_runs.sh BUILD_DIR OUT_DIR
#
# Stages: as soon as the window is mapped (the loading screen), once the assets are being
# loaded, and a few seconds into each scene (reached with --start-bar). Each run has its own
# working directory (data/ and engine/ linked from BUILD_DIR/run, a config.ini giving the window
# a title of its own) and its own XDG_RUNTIME_DIR. Exit status 0 when every run exited 0.
set -uo pipefail
. "$(dirname "$0")/wait_exit.sh"
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
xwin=$build/tests/xwin
title="Close Run"
: > "$out/summary.txt"
# Sound to nowhere unless the caller chose otherwise: a machine without a sound card fails the
# start-up before the window could be closed.
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# Waits up to $2 seconds for a log line containing $1; 0 when it came.
wait_line() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    grep -qF "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

failures=0
# name, start bar (0: from the start), stage: window | loading | scene
for run in "loading-screen 0 window" "loading 0 loading" "mountain 2 scene" \
           "field-day 10 scene" "field-night 18 scene" "sea 26 scene" \
           "city-morning 34 scene" "city-day 42 scene" "credits 66 scene"; do
  read -r name bar stage <<< "$run"
  dir=$(mktemp -d)
  mkdir -p "$dir/data" "$dir/runtime"
  for e in "$build"/run/data/*; do ln -s "$e" "$dir/data/"; done
  ln -s "$build/run/engine" "$dir/engine"
  printf '[Window]\nsTitle=%s\n' "$title" > "$dir/data/config.ini"
  log=$out/$name.log
  args=()
  [ "$bar" -gt 0 ] && args=(--start-bar "$bar")
  (cd "$dir" && exec env XDG_RUNTIME_DIR="$dir/runtime" "$build/run/far-lanterns" "${args[@]}" \
    > "$log" 2>&1) &
  pid=$!
  when=""
  if "$xwin" wait "$title" 60 > /dev/null; then
    case $stage in
      window) when="window mapped" ;;
      # The first mesh made by the asset loading.
      loading) wait_line "バーテックス(Sphere) (id: 1)" 60 && when="loading under way" ;;
      # The city's light mesh is the last thing loaded; then the scene plays for a while.
      scene) wait_line "バーテックス(sprite array base) (id: 17) を作成しました" 120 &&
               sleep 4 && when="4 s after loading" ;;
    esac
  fi
  running=no
  kill -0 "$pid" 2>/dev/null && running=yes
  "$xwin" close "$title" > /dev/null
  closed=$SECONDS
  wait_exit "$pid" 600
  verdict=ok
  if [ "$code" != 0 ] || [ "$running" = no ] || [ -z "$when" ]; then
    verdict=FAIL
    failures=$((failures + 1))
  fi
  echo "$verdict $name: closed ${when:-(stage not reached)}, running when closed: $running," \
    "exit $code after $((SECONDS - closed)) s" | tee -a "$out/summary.txt"
  rm -rf "$dir"
done
echo "close runs: $failures failing" | tee -a "$out/summary.txt"
[ "$failures" -eq 0 ]
