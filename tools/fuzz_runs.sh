#!/usr/bin/env bash
# By hand, not part of the tests: runs libFuzzer targets one after another, each for a fixed
# time, on a copy of its seed corpus, and prints one summary line per target.
#
#   tools/fuzz_runs.sh BUILD_DIR SECONDS OUT_DIR [name ...]
#
# BUILD_DIR is a tree configured with -DPLUME_FUZZ=ON (clang) whose fuzz_<name> targets are
# built. Each target runs from BUILD_DIR/run (the mp3 target loads its decoder from
# engine/dlls/ there). OUT_DIR receives per target: the log, the grown corpus and any crash
# inputs. Without names, every target in tests/fuzz/corpus/ runs. FUZZ_NICE (default 10) is
# the niceness the fuzzer runs at, so that it yields to other work on a shared machine.
# FUZZ_FROM=DIR continues an earlier run: the corpus an earlier OUT_DIR grew for each target
# (DIR/<name>/corpus) is added to the seeds, so a second run resumes where the first stopped.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
out=$(mkdir -p "$3" && cd "$3" && pwd)
shift 3
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for d in "$src"/tests/fuzz/corpus/*/; do names+=("$(basename "$d")"); done
fi

for name in "${names[@]}"; do
  exe=$build/tests/fuzz_$name
  if [ ! -x "$exe" ]; then
    echo "$name: no program $exe" | tee -a "$out/summary.txt"
    continue
  fi
  work=$out/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/crashes"
  # The seeds only, without past findings: those are replayed by ctest.
  find "$src/tests/fuzz/corpus/$name" -path '*/regressions' -prune -o -type f -print |
    while read -r f; do cp "$f" "$work/corpus/"; done
  if [ -n "${FUZZ_FROM:-}" ] && [ -d "$FUZZ_FROM/$name/corpus" ]; then
    cp "$FUZZ_FROM/$name/corpus/"* "$work/corpus/" 2>/dev/null || true
  fi
  start=$(date +%s)
  (cd "$build/run" && nice -n "${FUZZ_NICE:-10}" "$exe" -jobs=1 -max_len=65536 -malloc_limit_mb=1024 \
    -rss_limit_mb=1024 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" > "$work/log.txt" 2>&1)
  status=$?
  took=$(( $(date +%s) - start ))
  # With -jobs the fuzzing itself runs in a child that logs to fuzz-0.log in its folder.
  if [ -f "$build/run/fuzz-0.log" ]; then
    cat "$build/run/fuzz-0.log" >> "$work/log.txt"
    rm -f "$build/run/fuzz-0.log"
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | tail -1 |
    grep -o '[0-9]*$')
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$work/log.txt" | tail -1 |
    grep -o '[0-9]*$')
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$work/log.txt" | tail -1 | grep -o '[0-9]*$')
  last=$(grep -E '^#[0-9]+' "$work/log.txt" | tail -1)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*')
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*')
  files=$(find "$work/corpus" -type f | wc -l)
  # Inputs that only ran long (libFuzzer's slow-unit-*) are listed apart from the faults
  # (crash-, leak-, oom-, timeout-).
  crashes=$(find "$work/crashes" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$work/crashes" -type f -name 'slow-unit-*' | wc -l)
  echo "$name: exit $status, ${took} s, runs ${runs:-?}, exec/s ${speed:-?}, cov ${cov:-?}," \
    "ft ${ft:-?}, corpus $files, peak RSS ${rss:-?} MB, findings $crashes, slow inputs $slow" | tee -a "$out/summary.txt"
done
