# make run   : set up, build the programs (Release), run the bi-factor example and its report in build/run/
# make test  : set up, build and run every test (make asan runs them under the sanitizers)
# make bench : build and run the micro-benchmarks
# make asan  : build and test under AddressSanitizer and UndefinedBehaviorSanitizer
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= bifactor

.PHONY: setup build run test bench asan clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build -j $(JOBS)

run:
	@bash scripts/run_example.sh $(EXAMPLE) $(JOBS)

test: build
	@cd build && ctest --output-on-failure -j $(JOBS)


bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELMORAN_BENCH=ON -DPELMORAN_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/*_bench; do echo "== $$b"; $$b; done

asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELMORAN_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-bench build-asan build-fuzz
