# Thin wrapper over CMake. `make test` and `make run` are the two commands a
# user needs; `make build` and `make bench` are for development, `make fit`
# refits the shipped hydrocarbon spline data and `make reference` recomputes
# the quantum-chemical reference data the fit reads.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# The benchmark of 110,592 atoms needs larger capacities: a tree of its own.
BENCH_LARGE_BUILD ?= build-bench-large
JOBS       ?= 4
PREFIX     ?= /usr/local
FUZZ_SECONDS ?= 60
# The default example is examples/diamond; where that directory is absent the
# small free-flight example stands in for it.
EXAMPLE    ?= $(if $(wildcard examples/diamond/input.d),diamond,free_flight)

REFERENCE_SCRATCH ?= /tmp/covmd-reference
REFERENCE_JOBS    ?= 6

.PHONY: build test tsan run install bench fuzz clean fit reference

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVMD_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) tsan

# The runs on several thread counts under ThreadSanitizer, built with clang++
# and its OpenMP run-time, libomp, whose tool library (libarcher) tells the
# sanitizer how the OpenMP barriers and reductions order the threads; the
# accesses inside the uninstrumented run-time itself are not checked.
ARCHER = $(shell clang++ -print-resource-dir)/../../libarcher.so
tsan:
	test -f $(ARCHER)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCOVMD_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target covmd covmd_thread_identity_tests
	OMP_TOOL_LIBRARIES=$(ARCHER) TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" OMP_NUM_THREADS=4 \
	  $(TSAN_BUILD)/tests/covmd_thread_identity_tests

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
# single-threaded psi4 per species, REFERENCE_JOBS at a time, in
# REFERENCE_SCRATCH; run again, it resumes with the species not yet done.
reference:
	/usr/bin/python3 tools/reference/reference.py --scratch $(REFERENCE_SCRATCH) --jobs $(REFERENCE_JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_LARGE_BUILD)
