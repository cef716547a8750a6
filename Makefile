# Thin wrapper over CMake. `make test` and `make run` are the two commands a
# user needs; `make build` and `make bench` are for development.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= 4
# The default example is examples/diamond; where that directory is absent the
# small free-flight example stands in for it.
EXAMPLE    ?= $(if $(wildcard examples/diamond/input.d),diamond,free_flight)

.PHONY: build test run bench clean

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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
