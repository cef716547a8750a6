#!/usr/bin/env bash
# Times one run of diamond 6912 (bond order, 2000 steps) on one thread, on the
# count the program chooses without OMP_NUM_THREADS, and on 2, 4, 8 and all
# CPUs, and prints seconds and the speed relative to one thread.
#   scripts/default_threads.sh BUILD_DIR [BUSY_LOOPS] [STEPS]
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
time_run() {
  cp start.d coord.d
  local start end
  start=$(date +%s.%N)
  "$@" "$build/covmd" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
echo "diamond 6912, $steps steps, $busy busy loops on $cpus CPUs, load before: $(cut -d' ' -f1 /proc/loadavg)"
one=$(time_run env OMP_NUM_THREADS=1)
printf '%-26s %8.2f s  %5.2f x\n' "OMP_NUM_THREADS=1" "$one" 1
chosen=$(time_run env -u OMP_NUM_THREADS)
printf '%-26s %8.2f s  %5.2f x\n' "unset (chosen by the run)" "$chosen" "$(echo "$one / $chosen" | bc -l)"
for n in 2 4 8 "$cpus"; do
  t=$(time_run env OMP_NUM_THREADS="$n")
  printf '%-26s %8.2f s  %5.2f x\n' "OMP_NUM_THREADS=$n" "$t" "$(echo "$one / $t" | bc -l)"
done
