# The two commands of the README:
#   make test   set-up, build all three trees, run native and win64 tests
#   make run    set-up, build, and run the suite's main job
#               (DIR=path scans that directory, REPORT_ONLY=1 only reports;
#               see tools/scan-samples)
# Helpers: make build, make native, make win64, make win32, make fuzz, make bench

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: all setup build native win64 win32 test test-native test-win64 run fuzz bench release clean

all: build

setup:
	@tools/setup

native: setup
	@[ -f build/native/build.ninja ] || cmake --preset native >/dev/null
	cmake --build build/native -j $(JOBS)

win64: setup
	@[ -f build/win64/build.ninja ] || cmake --preset win64 >/dev/null
	cmake --build build/win64 -j $(JOBS)

win32: setup
	@[ -f build/win32/build.ninja ] || cmake --preset win32 >/dev/null
	cmake --build build/win32 -j $(JOBS)

release: setup
	@[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
	cmake --build build/release -j $(JOBS)

build: native win64 win32

test-native: native
	cd build/native && ctest --output-on-failure -j $(CTEST_JOBS)

test-win64: win64
	@tools/wine-session start
	cd build/win64 && ctest --output-on-failure -j $(CTEST_JOBS); rc=$$?; cd ../.. && tools/wine-session stop; exit $$rc

test: build
	$(MAKE) --no-print-directory test-native
	$(MAKE) --no-print-directory test-win64

run: build
	@tools/run-main

fuzz: setup
	@[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS)

bench: release
	@bench/run

clean:
	rm -rf build
