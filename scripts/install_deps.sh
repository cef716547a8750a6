#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# libgomp1: the OpenMP run-time of g++ (its libgomp.so for linking comes with g++);
# libomp-dev: that of clang++, for the fuzz build. The Python package, the spline
# fit (make fit) and their tests: python3-dev, pybind11, NumPy, SciPy and ASE
# (Debian's /usr/bin/python3). Open MPI (openmpi-bin, libopenmpi-dev): the build with
# -DCOVMD_MPI=ON and its runs under mpirun. psi4: the reference data (make reference)
# and the reference tool's tests.
packages=(cmake g++ libgomp1 make libgtest-dev libgmock-dev liblapack-dev gnuplot-nox clang libclang-rt-14-dev libomp-dev
          openmpi-bin libopenmpi-dev
          python3-dev python3-pybind11 pybind11-dev python3-numpy python3-scipy python3-ase psi4)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
