# Thin wrappers over the CMake presets. On a fresh Debian machine, `make demo`
# and `make test` first install what is missing (as root) or print the one
# apt-get line that does (scripts/install-deps).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

.PHONY: deps demo test test-clang asan tsan optimised limits release bench bench-quick fuzz format clean

# $(call build_preset,PRESET): configure and build one preset.
# $(call test_preset,PRESET[,CTEST ARGS]): the same, then its tests.
build_preset = cmake --preset $(1) && cmake --build --preset $(1) -j $(JOBS)
test_preset = $(call build_preset,$(1)) && ctest --preset $(1) -j $(JOBS) $(2)

deps:
	scripts/install-deps

demo: deps release
	cd examples && ./run-demo ../build/release/tjmap

test: deps
	$(call test_preset,dev)

test-clang:
	$(call test_preset,clang)

asan:
	$(call test_preset,asan)

# Under ThreadSanitizer: the unit tests of everything that runs on several
# threads (label parallel), the end-to-end tests, the golden pages and the
# reliability table (label e2e).
tsan:
	$(call test_preset,tsan,-L "e2e|parallel")
	cd examples && ./run-demo ../build/tsan/tjmap

optimised:
	$(call test_preset,optimised)

# The limit tests on a build with raised limits (1,000,000 grains, 6000 x 6000).
limits:
	$(call test_preset,limits)

release:
	$(call build_preset,release)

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
	$(call test_preset,dev,-L install)

format-check:
	scripts/check-format

tidy:
	cmake --preset dev
	JOBS=$(JOBS) scripts/check-tidy build/dev
