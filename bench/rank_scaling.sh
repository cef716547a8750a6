#!/usr/bin/env bash
# Lennard-Jones argon on ranks x threads, with the MPI build: the time of the
# steps alone per atom-step. Each configuration runs the same system for
# SHORT and LONG steps; the difference over LONG - SHORT steps leaves out the
# start-up (mpirun, reading, the first lists). The configurations alternate
# within each of ROUNDS rounds, and the table gives the median over rounds,
# with the bytes of output.d checked equal to those of the first configuration.
#
#   bench/rank_scaling.sh [MPI_BUILD] [CELLS] [ROUNDS]
#
# MPI_BUILD defaults to build-mpi (make mpi), CELLS to 12 (fcc 12^3: 6912
# atoms, within the default capacity of one rank), ROUNDS to 3.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build-mpi}" && pwd)"
cells="${2:-12}"
rounds="${3:-3}"
short=100
long=600
configs=("1 1" "2 1" "4 1" "8 1" "1 8" "2 4" "4 2")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/md" "$work/run"
ln -s "$top/md/Spline" "$work/md/Spline"
cd "$work/run"
"$build/covmd-build" fcc --element Ar --a 5.26 --cells "$cells" "$cells" "$cells" --temperature 100 --time-step 2 \
  --input --steps "$short" --report 50 --mode 0 --snapshot 100000 --skin 0.5 --lj Ar 120.0 3.4 > /dev/null
cp coord.d coord.start
atoms=$(awk 'NR == 2 {print $1}' coord.start)

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Seconds of a run of $3 steps on $1 ranks of $2 threads.
run() {
  sed -i "1s/^ *[0-9]*/$3/" input.d
  cp coord.start coord.d
  local start end
  start=$(date +%s.%N)
  OMP_NUM_THREADS=$2 mpirun --oversubscribe --bind-to none -x OMP_NUM_THREADS -np "$1" "$build/covmd" > stdout.txt 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

declare -A times
for ((r = 0; r < rounds; ++r)); do
  for c in "${configs[@]}"; do
    set -- $c
    a=$(run "$1" "$2" "$short")
    b=$(run "$1" "$2" "$long")
    if [ "$c" = "${configs[0]}" ] && [ "$r" = 0 ]; then cp output.d output.first; fi
    cmp -s output.d output.first || { echo "output.d of $1 ranks x $2 threads differs" >&2; exit 1; }
    times[$c]+="$(echo "($b - $a) * 1000000 / (($long - $short) * $atoms)" | bc -l) "
  done
done

echo "argon fcc, $atoms atoms, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); us per atom-step, median of $rounds rounds"
printf "%6s %8s %14s %10s\n" ranks threads us/atom-step speed-up
base=""
for c in "${configs[@]}"; do
  set -- $c
  median=$(echo ${times[$c]} | tr ' ' '\n' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  [ -n "$base" ] || base=$median
  printf "%6s %8s %14.4f %10.2f\n" "$1" "$2" "$median" "$(echo "$base / $median" | bc -l)"
done
