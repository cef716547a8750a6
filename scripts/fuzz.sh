#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; fails on the first
# crash, leak, hang, sanitizer report or memory excess.
#   scripts/fuzz.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
# New inputs go to BUILD_DIR/corpus/<target> (the committed seeds in
# fuzz/corpus/<target> are only read); a failing input is saved as
# BUILD_DIR/artifacts/<target>-crash-... (or -leak-, -timeout-, -oom-).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
targets=("$@")
# One thread per target: the targets may run side by side, and no result
# depends on the thread count.
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-1}"
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1
           -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-")
  [ -f "fuzz/$t.dict" ] && options+=(-dict="fuzz/$t.dict")
  echo "== fuzz_$t for $seconds s"
  if ! "$build/fuzz/fuzz_$t" "${options[@]}" "$build/corpus/$t" "fuzz/corpus/$t" > "$build/fuzz_$t.log" 2>&1; then
    tail -n 60 "$build/fuzz_$t.log"
    echo "fuzz_$t failed; the input is in $build/artifacts/"
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$build/fuzz_$t.log" || true
done
