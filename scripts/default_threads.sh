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
echo "diamond 6912, $steps steps, $busy busy loops on $cpus CPUs, load average before: $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| threads | time | speed over one thread |"
echo "|---|---|---|"
one=$(time_run env OMP_NUM_THREADS=1)
row "OMP_NUM_THREADS=1" "$one"
row "unset: chosen by the run" "$(time_run env -u OMP_NUM_THREADS)"
for n in 2 4 8 "$cpus"; do
  row "OMP_NUM_THREADS=$n" "$(time_run env OMP_NUM_THREADS="$n")"
done
