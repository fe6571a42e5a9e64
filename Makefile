# Thin wrappers over the CMake presets. On a fresh Debian machine, `make demo`
# and `make test` first install what is missing (as root) or print the one
# apt-get line that does (scripts/install-deps).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

.PHONY: deps demo test test-clang asan tsan optimised limits release bench bench-quick fuzz format clean

deps:
	scripts/install-deps

demo: deps release
	cd examples && ./run-demo ../build/release/tjmap

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

test-clang:
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The end-to-end tests, the golden pages and the reliability table under
# ThreadSanitizer: the page is written on a thread of its own.
tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L e2e
	cd examples && ./run-demo ../build/tsan/tjmap

optimised:
	cmake --preset optimised
	cmake --build --preset optimised -j $(JOBS)
	ctest --preset optimised -j $(JOBS)

# The limit tests on a build with raised limits (1,000,000 grains, 6000 x 6000).
limits:
	cmake --preset limits
	cmake --build --preset limits -j $(JOBS)
	ctest --preset limits -j $(JOBS)

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

bench:
	bench/run

bench-quick:
	bench/run --quick --runs 1

fuzz:
	fuzz/run $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build

# Installation, formatting and clang-tidy checks.
.PHONY: install-check format-check tidy

install-check:
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -L install -j $(JOBS)

format-check:
	scripts/check-format

tidy:
	cmake --preset dev
	JOBS=$(JOBS) scripts/check-tidy build/dev
