# make run   : set up, build the programs (Release), run the bi-factor example to convergence and its report in build/run/
# make check : set up, build (Release) and run every test once: the edit-test loop
# make test  : make check, then make rpkg, then every test again under the sanitizers (make asan)
# make rpkg  : build the programs, then build the R package of r/pelmoran and R CMD check it against them
# make bench : build and run the micro-benchmarks
# make asan  : build and test under AddressSanitizer and UndefinedBehaviorSanitizer
# make tsan  : build under ThreadSanitizer and run the threaded tests
# make format: lay out the tree's C++ files with the .clang-format at the root
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= bifactor

.PHONY: setup build run check test bench asan tsan rpkg format format-check clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build -j $(JOBS)

run:
	@bash scripts/run_example.sh $(EXAMPLE) $(JOBS)

# Warnings are errors here: the tree must build without one.
check: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELMORAN_WERROR=ON >/dev/null
	@cmake --build build -j $(JOBS)
	@cd build && ctest --output-on-failure -j $(JOBS)

# The sanitizer pass runs after the plain one, not beside it: the two
# builds would share the machine's cores, and a plain failure is found
# sooner alone.
test: check
	@$(MAKE) --no-print-directory rpkg
	@$(MAKE) --no-print-directory asan

# The package's tests run the programs of build/ (PELMORAN_BIN).
rpkg: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELMORAN_WERROR=ON >/dev/null
	@cmake --build build -j $(JOBS) --target pelmoran pelmoran-prepare pelmoran-report pelmoran-compare pelmoran-simulate pelmoran-study
	@bash scripts/rpkg_check.sh build

bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELMORAN_BENCH=ON -DPELMORAN_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/*_bench; do echo "== $$b"; $$b; done

asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELMORAN_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# The E-step, M-step and information tests run the work-sharing layer on
# several threads; the thread test runs whole problems at 1 to 7 threads
# (the program it starts is built under ThreadSanitizer too).
TSAN_ESTIMATION = EStep.*:GradedSystem.*:Mstep.*:Msteps.*:NewtonStep.*:RatingSystem.*:StepOrder.*:FinalLogLikelihood.*:Information.*:ParameterCount.*:Models/InformationTest.*
TSAN_DRIVER = Problems/Threads.*
tsan: setup
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORAN_TSAN=ON -DPELMORAN_WERROR=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target estimation_tests driver_tests
	@for t in "estimation_tests $(TSAN_ESTIMATION)" "driver_tests $(TSAN_DRIVER)"; do \
	  set -- $$t; echo "== $$1 ($$2)"; \
	  TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan.supp" build-tsan/$$1 --gtest_brief=1 --gtest_filter="$$2" || exit 1; \
	done

format:
	@bash scripts/setup.sh format
	@bash scripts/check_format.sh --fix

format-check:
	@bash scripts/setup.sh format
	@bash scripts/check_format.sh

clean:
	rm -rf build build-bench build-asan build-tsan build-fuzz
