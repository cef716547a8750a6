#!/usr/bin/env bash
# Systems on ranks x threads, with the MPI builds: the time of the steps alone
# per atom-step. Each configuration runs its system for SHORT and LONG steps;
# the difference over LONG - SHORT steps leaves out the start-up (mpirun,
# reading, the first lists). The configurations of a table alternate within
# each of ROUNDS rounds, and the table gives the median over rounds, with the
# bytes of output.d checked equal among the configurations of one system.
#
#   bench/rank_scaling.sh [MPI_BUILD] [CELLS] [ROUNDS] [LARGE_MPI_BUILD]
#
# Argon fcc CELLS^3 (default 12: 6912 atoms, within the default capacity of
# one rank) at constant energy, with MPI_BUILD (default build-mpi, make mpi).
# With LARGE_MPI_BUILD (an MPI build of COVMD_NPMAX 120000, COVMD_NLMAX
# 1200000) also diamond with the bond-order model: weak scaling, 27,648 atoms
# per rank on 1, 2, 4 and 8 ranks, and strong scaling, 110,592 atoms on 1 to 8
# ranks and on 2 x 4 and 4 x 2 ranks x threads. ROUNDS defaults to 3.
# With MILLION_BUILD (an MPI build of COVMD_NPMAX 1100000, COVMD_NLMAX
# 12000000) and SHARE_BUILD (one of an eighth of it with its ghosts: COVMD_NPMAX
# 220000, COVMD_NLMAX 2400000) also diamond of 10^6 atoms on one rank and on 8,
# with the peak memory of every rank (one round).
#
#   bench/rank_scaling.sh MPI_BUILD CELLS ROUNDS LARGE_MPI_BUILD MILLION_BUILD SHARE_BUILD
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build-mpi}" && pwd)"
cells="${2:-12}"
rounds="${3:-3}"
large="${4:-}"
[ -z "$large" ] || large="$(cd "$large" && pwd)"
million="${5:-}"
[ -z "$million" ] || million="$(cd "$million" && pwd)"
share="${6:-}"
[ -z "$share" ] || share="$(cd "$share" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/md" "$work/run"
ln -s "$top/md/Spline" "$work/md/Spline"
cd "$work/run"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

# coord.<name> and input.<name> of a system: $1 name, then the covmd-build arguments.
make_system() {
  local name=$1
  shift
  "$exe_build" "$@" --input --steps 1 --report 50 --mode 0 --snapshot 100000 --force > /dev/null
  mv coord.d "coord.$name"
  mv input.d "input.$name"
}

# coord.$2: system $1 twice along z (the builder stops at one rank's capacity).
double_along_z() {
  awk -v out="coord.$2" '
    NR == 2 { np = $1 }
    NR == 4 { lz = $3 }
    { line[NR] = $0 }
    END {
      printf "%s\n%d 0 0 0\n%s\n", line[1], 2 * np, line[3] > out
      split(line[4], b, " ")
      printf "%.11E %.11E %.11E\n", b[1], b[2], 2 * b[3] > out
      for (copy = 0; copy < 2; ++copy)
        for (i = 1; i <= np; ++i) {
          split(line[4 + i], a, " ")
          printf "%d %d %.11E %.11E %.11E %d\n", copy * np + i, a[2], a[3], a[4], a[5] + (copy - 0.5) * lz, a[6] > out
        }
      for (block = 1; block <= 4; ++block)
        for (copy = 0; copy < 2; ++copy)
          for (i = 1; i <= np; ++i) {
            split(line[4 + block * np + i], a, " ")
            printf "%d %s %s %s\n", copy * np + i, a[2], a[3], a[4] > out
          }
    }' "coord.$1"
  cp "input.$1" "input.$2"
}

# Seconds of a run of system $1 for $4 steps on $2 ranks of $3 threads.
run() {
  sed "1s/^ *[0-9]*/$4/" "input.$1" > input.d
  cp "coord.$1" coord.d
  local start end
  start=$(date +%s.%N)
  OMP_NUM_THREADS=$3 mpirun --oversubscribe --bind-to none -x OMP_NUM_THREADS -np "$2" "$exe" > stdout.txt 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The table of configurations "system ranks threads" (in $configs), $1 its
# title, $2 the last column: speed-up (time of the first over this one, per
# atom-step) or efficiency (time per step of the first over this one).
measure() {
  local title=$1 last=$2 c
  declare -A times
  for ((r = 0; r < rounds; ++r)); do
    for c in "${configs[@]}"; do
      set -- $c
      local a b atoms
      a=$(run "$1" "$2" "$3" "$short")
      b=$(run "$1" "$2" "$3" "$long")
      if [ ! -e "output.$1" ]; then cp output.d "output.$1"; fi
      cmp -s output.d "output.$1" || { echo "output.d of $1 on $2 ranks x $3 threads differs" >&2; exit 1; }
      atoms=$(awk 'NR == 2 {print $1}' "coord.$1")
      times[$c]+="$(echo "($b - $a) * 1000000 / (($long - $short) * $atoms)" | bc -l) "
    done
  done
  echo "$title, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); us per atom-step, median of $rounds rounds"
  printf "%8s %6s %8s %14s %10s\n" atoms ranks threads us/atom-step "$last"
  local base=""
  for c in "${configs[@]}"; do
    set -- $c
    local atoms median ratio
    atoms=$(awk 'NR == 2 {print $1}' "coord.$1")
    median=$(echo ${times[$c]} | tr ' ' '\n' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
    # Per atom-step (strong) or per step (weak).
    [ "$last" = speed-up ] || median_step=$(echo "$median * $atoms" | bc -l)
    [ -n "$base" ] || base=$([ "$last" = speed-up ] && echo "$median" || echo "$median_step")
    if [ "$last" = speed-up ]; then ratio=$(echo "$base / $median" | bc -l); else ratio=$(echo "$base / $median_step" | bc -l); fi
    printf "%8s %6s %8s %14.4f %10.2f\n" "$atoms" "$2" "$3" "$median" "$ratio"
  done
  rm -f output.*
}

exe="$build/covmd"
exe_build="$build/covmd-build"
short=100
long=600
make_system argon fcc --element Ar --a 5.26 --cells "$cells" "$cells" "$cells" --temperature 100 --time-step 2 \
  --skin 0.5 --lj Ar 120.0 3.4
configs=("argon 1 1" "argon 2 1" "argon 4 1" "argon 8 1" "argon 1 8" "argon 2 4" "argon 4 2")
measure "argon fcc" speed-up

[ -n "$large" ] || exit 0
exe="$large/covmd"
exe_build="$large/covmd-build"
short=10
long=40
for n in "12 12 24" "12 24 24" "24 24 24"; do
  make_system "d${n// /x}" diamond --cells $n --temperature 300 --time-step 0.5 --skin 0.3
done
double_along_z d24x24x24 d24x24x48
configs=("d12x12x24 1 1" "d12x24x24 2 1" "d24x24x24 4 1" "d24x24x48 8 1")
measure "diamond, bond order, weak scaling (27,648 atoms per rank)" efficiency
configs=()
for r in 1 2 3 4 5 6 7 8; do configs+=("d24x24x24 $r 1"); done
configs+=("d24x24x24 2 4" "d24x24x24 4 2")
measure "diamond, bond order, strong scaling (110,592 atoms)" speed-up

[ -n "$million" ] && [ -n "$share" ] || exit 0
# The command after it, run as a child; its peak resident memory (kB) to
# peak.<pid>.
peak_memory='import os, resource, subprocess, sys
status = subprocess.call(sys.argv[1:])
with open("peak.%d" % os.getpid(), "w") as f:
    print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=f)
sys.exit(status)'
exe_build="$million/covmd-build"
make_system d50 diamond --cells 50 50 50 --temperature 300 --time-step 0.5 --skin 0.3
echo "diamond, bond order, 10^6 atoms, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); one round"
printf "%8s %6s %8s %14s  %s\n" atoms ranks threads us/atom-step "peak MB of each rank"
for c in "$million 1" "$share 8"; do
  set -- $c
  declare -a seconds=()
  for steps in 10 40; do
    sed "1s/^ *[0-9]*/$steps/" input.d50 > input.d
    cp coord.d50 coord.d
    rm -f peak.*
    start=$(date +%s.%N)
    OMP_NUM_THREADS=1 mpirun --oversubscribe --bind-to none -x OMP_NUM_THREADS -np "$2" \
      python3 -c "$peak_memory" "$1/covmd" > stdout.txt 2>&1
    seconds+=("$(echo "$(date +%s.%N) - $start" | bc -l)")
  done
  if [ ! -e output.d50 ]; then cp output.d output.d50; fi
  cmp -s output.d output.d50 || { echo "output.d of 10^6 atoms on $2 ranks differs" >&2; exit 1; }
  printf "%8s %6s %8s %14.4f  %s\n" 1000000 "$2" 1 "$(echo "(${seconds[1]} - ${seconds[0]}) / 30" | bc -l)" \
    "$(cat peak.* | awk '{printf "%d ", $1 / 1024}')"
done
