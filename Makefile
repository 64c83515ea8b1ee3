# Two entry points: `make` builds the release binary build/zoq32;
# `make check` builds and runs every test, plainly and under ASan/UBSan.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all release check check-layers check-release check-asan clean bench

all: release

release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS) --target zoq32

check: check-layers check-release check-asan check-fuzz

# The folders of src/ form one stack; no include may point up it.
check-layers:
	tools/check-layers.sh

check-release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS)
	cd build && ctest -j $(JOBS) --output-on-failure

check-asan:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOQ_SANITIZE=ON -DCMAKE_CXX_FLAGS="-O1 -g"
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ctest -j $(JOBS) --output-on-failure

clean:
	rm -rf build build-asan build-fuzz build-win32 build-w32host

# `make win32` cross-builds build-win32/ZOQ32.EXE, the 32-bit Windows console
# program; `make check-win32` tests it under wine (tests/win32/run.sh).
.PHONY: win32 check-win32

win32:
	$(CMAKE) -S . -B build-win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake -DZOQ_TESTS=OFF -DZOQ_BENCH=OFF
	$(CMAKE) --build build-win32 -j $(JOBS) --target zoq32

check-win32: win32
	JOBS=$(JOBS) tests/win32/run.sh

# Fuzzing with libFuzzer (clang++ and Debian's libclang-rt-14-dev), in
# build-fuzz: `make fuzz` builds the targets of tests/fuzz; `make check-fuzz`
# replays their regression files and runs each for a fixed number of inputs
# from its seeds (FUZZ_RUNS, bounded and repeatable); `make fuzz-long` runs
# all of them side by side for FUZZ_SECONDS seconds on FUZZ_JOBS processes in
# all (tests/fuzz/run.sh, tests/fuzz/README.md).
.PHONY: fuzz check-fuzz fuzz-long load

fuzz:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZOQ_FUZZ=ON -DZOQ_TESTS=OFF -DZOQ_BENCH=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)

FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 4

check-fuzz: fuzz
	JOBS=$(JOBS) tests/fuzz/run.sh check

fuzz-long: fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run.sh long

# The load test: 20,000 small files and one 1 GB file through "a" and "x"
# with time and peak memory (tests/load/run.sh; LOAD_BIG_MB to shrink it,
# LOAD_BIG_KIND=repeats for a highly compressible large file).
load: release
	tests/load/run.sh build/zoq32

# Compares zoq32 with gzip, bzip2, xz and zstd on a corpus of this machine's
# files; BENCH_ARGS passes options (see bench/README.md).
bench: release
	python3 bench/compare.py --zoq32 build/zoq32 $(BENCH_ARGS)
