#!/usr/bin/env bash
# Times runs of diamond 6912 (bond order, STEPS steps, 2000 by default) on one
# thread, on the count the program chooses without OMP_NUM_THREADS, and on 2,
# 4, 8 and all CPUs, and prints a table of seconds and the speed relative to
# one thread.
#   [REPEATS=3] [LIMIT=120] scripts/default_threads.sh BUILD_DIR [BUSY_LOOPS] [STEPS]
# BUSY_LOOPS processes spinning on the CPU load the machine during the runs
# (they are ended at the end by their process ids).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
busy=${2:-0}
steps=${3:-2000}
work=$(mktemp -d)
loops=()
cleanup() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/md" "$work/run"
cp -r md/Spline "$work/md/"
cd "$work/run"
"$build/covmd-build" diamond --cells 12 12 6 --temperature 300 --time-step 0.25 --input --steps "$steps" \
  --report 100 --mode 0 --snapshot 100000 -o . --force > /dev/null
cp coord.d start.d
for ((k = 0; k < busy; ++k)); do
  (while :; do :; done) &
  loops+=($!)
done
cpus=$(nproc)
load=$(cut -d' ' -f1 /proc/loadavg)
# A run is cut off after LIMIT seconds (a count far beyond the free CPUs can
# take a hundred times as long as one thread); its time is then shown as ">LIMIT".
limit=${LIMIT:-120}
time_run() {
  cp start.d coord.d
  local start end
  start=$(date +%s.%N)
  if ! timeout "$limit" "$@" "$build/covmd" > /dev/null; then
    echo "-1"
    return
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
row() {
  if [ "$2" = "-1" ]; then
    printf '| %s | >%s s | <%.2f |\n' "$1" "$limit" "$(echo "$one / $limit" | bc -l)"
  else
    printf '| %s | %.2f s | %.2f |\n' "$1" "$2" "$(echo "$one / $2" | bc -l)"
  fi
}
# The machine's other work varies from second to second: each count runs
# REPEATS times, the counts in turn, and the shortest time counts.
repeats=${REPEATS:-3}
settings=("env OMP_NUM_THREADS=1" "env -u OMP_NUM_THREADS" "env OMP_NUM_THREADS=2" "env OMP_NUM_THREADS=4"
          "env OMP_NUM_THREADS=8" "env OMP_NUM_THREADS=$cpus")
names=("OMP_NUM_THREADS=1" "unset: chosen by the run" "OMP_NUM_THREADS=2" "OMP_NUM_THREADS=4" "OMP_NUM_THREADS=8"
       "OMP_NUM_THREADS=$cpus")
best=()
for ((r = 0; r < repeats; ++r)); do
  for k in "${!settings[@]}"; do
    # A count that ran out of time once is not run again.
    if [ "${best[$k]:-}" = "-1" ]; then continue; fi
    t=$(time_run ${settings[$k]})
    if [ "$t" = "-1" ]; then
      best[$k]=-1
    elif [ -z "${best[$k]:-}" ] || [ "$(echo "$t < ${best[$k]}" | bc)" = 1 ]; then
      best[$k]=$t
    fi
  done
done
echo "diamond 6912, $steps steps, $busy busy loops on $cpus CPUs, load average before: $load; shortest of $repeats"
echo
echo "| threads | time | speed over one thread |"
echo "|---|---|---|"
one=${best[0]}
for k in "${!settings[@]}"; do row "${names[$k]}" "${best[$k]}"; done
