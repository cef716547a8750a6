# Thin wrapper over CMake. `make test` and `make run` are the two commands a
# user needs; `make build` and `make bench` are for development, `make fit`
# refits the shipped hydrocarbon spline data and `make reference` recomputes
# the quantum-chemical reference data the fit reads.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# The build with MPI (-DCOVMD_MPI=ON), whose tests run the program under mpirun.
MPI_BUILD  ?= build-mpi
MPI_LARGE_BUILD ?= build-mpi-large
MPI_MILLION_BUILD ?= build-mpi-million
MPI_SHARE_BUILD ?= build-mpi-share
# The benchmark of 110,592 atoms needs larger capacities: a tree of its own.
BENCH_LARGE_BUILD ?= build-bench-large
# Build and test jobs: the cores this process may run on (nproc honours taskset).
JOBS       ?= $(shell nproc 2>/dev/null || echo 4)
PREFIX     ?= /usr/local
FUZZ_SECONDS ?= 60
# The default example is examples/diamond; where that directory is absent the
# small free-flight example stands in for it.
EXAMPLE    ?= $(if $(wildcard examples/diamond/input.d),diamond,free_flight)

REFERENCE_SCRATCH ?= /tmp/covmd-reference
REFERENCE_JOBS    ?= 6

.PHONY: build test mpi bench-ranks tsan run install bench soak validate fuzz clean fit reference

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVMD_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) mpi
	$(MAKE) tsan

# Every test again in the build with MPI: those of one rank, and the runs on
# 1, 2, 3, 4 and 8 ranks of the rank-identity tests (each run sets what Open
# MPI needs to start as root and with more ranks than cores).
mpi:
	cmake -S . -B $(MPI_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_MPI=ON
	cmake --build $(MPI_BUILD) -j $(JOBS)
	ctest --test-dir $(MPI_BUILD) --output-on-failure -j $(JOBS)

# Lennard-Jones argon on 1 to 8 ranks and threads with the MPI build, the
# configurations alternating in rounds (not part of CI; docs/ranks.md).
bench-ranks:
	cmake -S . -B $(MPI_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_MPI=ON
	cmake --build $(MPI_BUILD) -j $(JOBS) --target covmd covmd-build
	cmake -S . -B $(MPI_LARGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_MPI=ON -DCOVMD_NPMAX=120000 -DCOVMD_NLMAX=1200000
	cmake --build $(MPI_LARGE_BUILD) -j $(JOBS) --target covmd covmd-build
	cmake -S . -B $(MPI_MILLION_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_MPI=ON -DCOVMD_BUILD_TESTS=OFF -DCOVMD_NPMAX=1100000 -DCOVMD_NLMAX=12000000
	cmake --build $(MPI_MILLION_BUILD) -j $(JOBS) --target covmd covmd-build
	cmake -S . -B $(MPI_SHARE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_MPI=ON -DCOVMD_BUILD_TESTS=OFF -DCOVMD_NPMAX=220000 -DCOVMD_NLMAX=2400000
	cmake --build $(MPI_SHARE_BUILD) -j $(JOBS) --target covmd
	bench/rank_scaling.sh $(MPI_BUILD) 12 3 $(MPI_LARGE_BUILD) $(MPI_MILLION_BUILD) $(MPI_SHARE_BUILD)

# The runs on several thread counts under ThreadSanitizer (the program's, and
# those with pressure control and with deformation in the test's own process), built with clang++
# and its OpenMP run-time, libomp, whose tool library (libarcher) tells the
# sanitizer how the OpenMP barriers and reductions order the threads; the
# accesses inside the uninstrumented run-time itself are not checked.
ARCHER = $(shell clang++ -print-resource-dir)/../../libarcher.so
tsan:
	@test -f $(ARCHER) || { echo "make tsan needs clang++ and libomp's OpenMP tool library libarcher.so" \
	  "(Debian: clang, libomp-dev; scripts/install_deps.sh installs them)"; exit 1; }
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCOVMD_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target covmd covmd_thread_identity_tests covmd_pressure_control_tests \
	  covmd_cell_change_tests
	OMP_TOOL_LIBRARIES=$(ARCHER) TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" OMP_NUM_THREADS=4 \
	  $(TSAN_BUILD)/tests/covmd_thread_identity_tests
	OMP_TOOL_LIBRARIES=$(ARCHER) TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" OMP_NUM_THREADS=4 \
	  $(TSAN_BUILD)/tests/covmd_pressure_control_tests --gtest_filter='*ThreadCount*'
	OMP_TOOL_LIBRARIES=$(ARCHER) TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" OMP_NUM_THREADS=4 \
	  $(TSAN_BUILD)/tests/covmd_cell_change_tests --gtest_filter='*ThreadCount*'

run: build
	scripts/run_example.sh $(BUILD) $(EXAMPLE)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target covmd_bench
	$(BUILD)/bench/covmd_bench
	cmake -S . -B $(BENCH_LARGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_NPMAX=120000 -DCOVMD_NLMAX=1200000
	cmake --build $(BENCH_LARGE_BUILD) -j $(JOBS) --target covmd_bench
	$(BENCH_LARGE_BUILD)/bench/covmd_bench --large

# Long runs whose memory and open files must stay constant (not part of CI):
# a million steps of diamond 216, then 10,000 steps of diamond 110,592 in the
# large-capacity tree, on SOAK_THREADS threads (a fixed count: the default
# count changes as the run goes, and a count used for the first time adds
# its thread's memory once). SOAK_SMALL_STEPS and SOAK_LARGE_STEPS shorten them.
SOAK_SMALL_STEPS ?= 1000000
SOAK_LARGE_STEPS ?= 10000
SOAK_THREADS ?= 4
soak: build
	cmake -S . -B $(BENCH_LARGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOVMD_NPMAX=120000 -DCOVMD_NLMAX=1200000
	cmake --build $(BENCH_LARGE_BUILD) -j $(JOBS) --target covmd covmd-build
	OMP_NUM_THREADS=$(SOAK_THREADS) scripts/soak.sh $(BUILD) $(BENCH_LARGE_BUILD) $(SOAK_SMALL_STEPS) $(SOAK_LARGE_STEPS)

# The long checks of pressure control (an hour or so on 4 threads): NPT
# diamond, the Lennard-Jones liquid, diamond at 50 GPa; the table goes to
# docs/pressure_validation.md.
VALIDATE_THREADS ?= 4
validate: build
	cmake --build $(BUILD) -j $(JOBS) --target covmd_pressure_validation
	OMP_NUM_THREADS=$(VALIDATE_THREADS) $(BUILD)/bench/covmd_pressure_validation --markdown docs/pressure_validation.md

# Every fuzz target for FUZZ_SECONDS each, built with clang++ under ASan and UBSan.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCOVMD_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Refits the hydrocarbon correction splines of md/Spline to the G2 data and the
# committed reference data (minutes).
fit: build
	/usr/bin/python3 tools/fit/fit.py --build $(BUILD) --output md/Spline

# Recomputes tools/reference/data/reference.json with psi4 (hours): one
# single-threaded psi4 for each species, REFERENCE_JOBS at a time, in
# REFERENCE_SCRATCH; run again, it resumes with the species not yet done.
reference:
	/usr/bin/python3 tools/reference/reference.py --scratch $(REFERENCE_SCRATCH) --jobs $(REFERENCE_JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_LARGE_BUILD) $(MPI_BUILD) $(MPI_LARGE_BUILD)
