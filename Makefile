# Two entry points: `make` builds the release binary build/zoq32;
# `make check` builds and runs every test, plainly and under ASan/UBSan.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all release check check-release check-asan clean

all: release

release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS) --target zoq32

check: check-release check-asan

check-release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS)
	cd build && ctest -j $(JOBS) --output-on-failure

check-asan:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOQ_SANITIZE=ON -DCMAKE_CXX_FLAGS="-O1 -g"
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ctest -j $(JOBS) --output-on-failure

clean:
	rm -rf build build-asan

# `make win32` cross-builds build-win32/ZOQ32.EXE, the 32-bit Windows console
# program; `make check-win32` tests it under wine (tests/win32/run.sh).
.PHONY: win32 check-win32

win32:
	$(CMAKE) -S . -B build-win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake -DZOQ_TESTS=OFF -DZOQ_BENCH=OFF
	$(CMAKE) --build build-win32 -j $(JOBS) --target zoq32

check-win32: win32
	JOBS=$(JOBS) tests/win32/run.sh
