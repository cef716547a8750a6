# Thin wrapper over CMake. `make test` and `make run` are the two commands a
# user needs; `make build` and `make bench` are for development, `make fit`
# refits the shipped hydrocarbon spline data.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# The benchmark of 110,592 atoms needs larger capacities: a tree of its own.
BENCH_LARGE_BUILD ?= build-bench-large
JOBS       ?= 4
FUZZ_SECONDS ?= 60
# The default example is examples/diamond; where that directory is absent the
# small free-flight example stands in for it.
EXAMPLE    ?= $(if $(wildcard examples/diamond/input.d),diamond,free_flight)

.PHONY: build test run bench fuzz clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVMD_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

run: build
	scripts/run_example.sh $(BUILD) $(EXAMPLE)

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

# Refits the hydrocarbon correction splines of md/Spline to the G2 data (a few minutes).
fit: build
	/usr/bin/python3 tools/fit/fit.py --build $(BUILD) --output md/Spline

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_LARGE_BUILD)
