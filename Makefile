# Thin wrappers over the CMake presets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

.PHONY: demo test test-clang asan release bench fuzz format clean

demo: release
	cd examples && ./run-demo ../build/release/tjmap

test:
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

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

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
