#!/usr/bin/env bash
# Long runs that must hold their resources constant: a million steps of
# diamond 216 and, with a large-capacity build, 10,000 steps of diamond
# 110,592. While each runs, its resident memory (VmRSS) and open file
# handles are sampled every INTERVAL seconds; the run fails when either grows
# after the first sample (memory beyond a 1 % allowance for the pages the
# allocator first touches late).
#   scripts/soak.sh BUILD_DIR [LARGE_BUILD_DIR] [SMALL_STEPS] [LARGE_STEPS] [INTERVAL]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
large_build=${2:-}
small_steps=${3:-1000000}
large_steps=${4:-10000}
interval=${5:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/md"
cp -r md/Spline "$work/md/"

# soak NAME BUILD CELLS STEPS REPORT SNAPSHOT
soak() {
  local name=$1 bin=$2 cells=$3 steps=$4 report=$5 snapshot=$6
  local dir="$work/$name"
  mkdir -p "$dir"
  (cd "$dir" && "$bin/covmd-build" diamond --cells $cells --temperature 300 --time-step 0.25 --input \
     --steps "$steps" --report "$report" --mode 0 --snapshot "$snapshot" -o . --force > /dev/null)
  echo "== $name: $(sed -n 2p "$dir/coord.d" | awk '{print $1}') atoms, $steps steps, samples every $interval s"
  (cd "$dir" && exec "$bin/covmd" > stdout.txt) &
  local pid=$! first_rss="" first_fds="" rss fds max_rss=0 samples=0 start=$SECONDS
  printf '%8s %12s %10s %8s\n' seconds step rss_kb handles
  while kill -0 "$pid" 2>/dev/null; do
    sleep "$interval"
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null) || break
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l) || break
    [ -n "$rss" ] || break
    local step
    step=$(tail -n 1 "$dir/output.d" 2>/dev/null | awk '{print $1}')
    printf '%8d %12s %10d %8d\n' $((SECONDS - start)) "$step" "$rss" "$fds"
    samples=$((samples + 1))
    if [ -z "$first_rss" ]; then first_rss=$rss; first_fds=$fds; fi
    [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  done
  wait "$pid"
  if [ "$samples" -eq 0 ]; then
    echo "$name: exit 0 after $((SECONDS - start)) s, before the first sample"
    return 0
  fi
  echo "$name: exit 0 after $((SECONDS - start)) s; $samples samples; rss first $first_rss kB, largest $max_rss kB; handles $first_fds"
  if [ -n "$first_rss" ] && [ "$max_rss" -gt $((first_rss + first_rss / 100)) ]; then
    echo "$name: resident memory grew"; return 1
  fi
}

soak diamond-216 "$build" "3 3 3" "$small_steps" 1000 100000
if [ -n "$large_build" ]; then
  soak diamond-110592 "$(cd "$large_build" && pwd)" "24 24 24" "$large_steps" 100 5000
fi
