#!/usr/bin/env bash
# By hand, not part of the tests (too slow): runs the demo once per data file and fault, with
# that one file missing, empty, or replaced by garbage, and checks that each run goes to the
# end, exits 0 and logs a line naming the file.
#
#   tools/fault_runs.sh RUN_DIR OUT_DIR [file ...]
#
# RUN_DIR is a staged run folder (build/run). Each run gets a private copy of data/ (engine/
# and the program are linked), a private XDG_RUNTIME_DIR, no display, and renders a few small
# stills spread over the whole piece, so it passes through loading and every scene. Files are
# paths under data/; without them every file in RUN_DIR/data is tried, plus data/config.ini
# (absent from a normal run folder: tried empty and as garbage). One line per run goes to
# OUT_DIR/summary.txt; a run's log is kept in OUT_DIR/logs/.
set -uo pipefail
run=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
ticks=${FAULT_TICKS:-3000,12000,23500,28500,36000,46000,58000,74000}
size=${FAULT_SIZE:-160x90}
fps=${FAULT_FPS:-10}

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  while read -r f; do files+=("${f#"$run"/}"); done < <(find "$run/data" -type f | sort)
  [ -e "$run/data/config.ini" ] || files+=("data/config.ini")
fi

mkdir -p "$out/logs"
: > "$out/summary.txt"
failures=0
for file in "${files[@]}"; do
  for fault in missing empty garbage; do
    [ "$file" = data/config.ini ] && [ "$fault" = missing ] && [ ! -e "$run/$file" ] && continue
    box=$(mktemp -d)
    cp -r "$run/data" "$box/data"
    ln -s "$run/engine" "$box/engine"
    ln -s "$run/far-lanterns" "$box/far-lanterns"
    case $fault in
      missing) rm -f "$box/$file" ;;
      empty) : > "$box/$file" ;;
      # Bytes from a fixed seed, so a failing run can be repeated; the size of the original
      # (or 4 KiB) so readers see a plausible length.
      garbage)
        n=$(stat -c %s "$run/$file" 2>/dev/null || echo 4096)
        [ "$n" -gt 0 ] || n=4096
        openssl enc -aes-128-ctr -nosalt -pass pass:"$file" -pbkdf2 < /dev/zero 2>/dev/null |
          head -c "$n" > "$box/$file" ;;
    esac
    log=$out/logs/$(echo "$file" | tr '/' '_').$fault.log
    runtime=$(mktemp -d)
    # The piece lasts as long as its soundtrack: without one it is the engine's half-second
    # stand-in sound, and a still past that end is rightly refused (exit 1). So a run without
    # the soundtrack asks for the first frame only.
    run_ticks=$ticks
    case $file in *.mp3) run_ticks=0 ;; esac
    (cd "$box" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" nice -n 10 \
      timeout 600 ./far-lanterns --still "$run_ticks" --out "$box/stills" --size "$size" \
      --fps "$fps" > "$log" 2>&1)
    status=$?
    stills=$(find "$box/stills" -name '*.png' 2>/dev/null | wc -l)
    expected=$(echo "$run_ticks" | tr ',' '\n' | wc -l)
    # The log names the file as the program opened it (data/...), or by its base name.
    # data/config.ini is settings, not an asset: a bad one silently keeps the defaults.
    named=no
    grep -qF -e "$file" -e "$(basename "$file")" "$log" && named=yes
    [ "$file" = data/config.ini ] && named="not needed"
    verdict=ok
    if [ "$status" -ne 0 ] || [ "$stills" -ne "$expected" ] || [ "$named" = no ]; then
      verdict=FAIL
      failures=$((failures + 1))
    fi
    line=$(grep -F -e "$file" -e "$(basename "$file")" "$log" | head -1)
    echo "$verdict $file $fault: exit $status, stills $stills/$expected, named $named: $line" |
      tee -a "$out/summary.txt"
    rm -rf "$box" "$runtime"
  done
done
echo "fault runs: $failures failing" | tee -a "$out/summary.txt"
[ "$failures" -eq 0 ]
