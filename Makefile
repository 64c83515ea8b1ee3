# Two entry points: `make` builds the release binary build/zoq32 (and
# build/zoqmount where libfuse3 is found) and the libraries;
# `make check` builds and runs every test, plainly and under ASan/UBSan.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

# Stops a check when configuring found a test framework missing; the file
# holds the line that configuring printed (cmake/OptionalTests.cmake).
tests_available = @if [ -f $(1)/tests-off.txt ]; then cat $(1)/tests-off.txt >&2; exit 1; fi

.PHONY: all release check check-layers check-format check-release check-asan check-tsan clean bench format web check-web web-screenshot

all: release

release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS) --target zoq_programs

check: check-layers check-format check-release check-asan check-tsan check-fuzz check-web

# The folders of src/ form one stack; no include may point up it, in any
# spelling (tools/check-layers.py). The check's own test plants one include
# of each spelling and wants each refused.
check-layers:
	python3 tools/check-layers.py
	bash tests/tools/check-layers.sh $(CURDIR)

check-release:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DZOQ_TESTS=ON
	$(call tests_available,build)
	$(CMAKE) --build build -j $(JOBS)
	cd build && ctest -j $(JOBS) --output-on-failure

check-asan:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOQ_SANITIZE=ON -DZOQ_TESTS=ON -DCMAKE_CXX_FLAGS="-O1 -g"
	$(call tests_available,build-asan)
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ctest -j $(JOBS) --output-on-failure

# The threaded tests (every suite named Parallel*) under ThreadSanitizer. The
# chunked finder's run through the binary (2.5 minutes under the sanitizer)
# is left to the plain and ASan builds: its in-process twin drives the same
# threads here.
check-tsan:
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOQ_SANITIZE_THREAD=ON -DZOQ_TESTS=ON -DZOQ_BENCH=OFF
	$(call tests_available,build-tsan)
	$(CMAKE) --build build-tsan -j $(JOBS) --target zoq_threaded_tests
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66 $(TSAN_OPTIONS)" ctest -j $(JOBS) -R Parallel -E ParallelFindingProgram --output-on-failure

clean:
	rm -rf build build-asan build-tsan build-fuzz build-win32 build-w32host build-pkg build-web

# The web page (web/, README "In the browser"): `make web` builds
# build-web/index.html, one file holding the page, its worker and libzoq in
# WebAssembly; `make check-web` runs the page's tests in headless chromium
# against build/zoq32 (web/tests/). Both take their npm packages from
# web/package-lock.json (npm ci into build-web/npm). Debian's emscripten runs
# its tools with node and finds its node modules in /usr/share/nodejs.
EMCC ?= $(shell command -v emcc 2>/dev/null)
CHROMIUM ?= $(shell command -v chromium 2>/dev/null || command -v chromium-browser 2>/dev/null)
WEB_ENV = NODE_PATH=/usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

web:
	@[ -n "$(EMCC)" ] || { echo "make web: needs emscripten (Debian package emscripten)"; exit 1; }
	mkdir -p build-web/npm
	@if ! cmp -s web/package-lock.json build-web/npm/package-lock.json || [ ! -d build-web/npm/node_modules ]; then \
	  cp web/package.json web/package-lock.json build-web/npm/ && \
	  echo "cd build-web/npm && npm ci" && cd build-web/npm && npm ci --no-audit --no-fund --loglevel=error; fi
	$(WEB_ENV) emcmake $(CMAKE) -S . -B build-web/core -DCMAKE_BUILD_TYPE=Release
	$(WEB_ENV) $(CMAKE) --build build-web/core -j $(JOBS) --target zoq_web
	node web/build.mjs build-web/core/web/zoq-core.js build-web/npm/node_modules/fflate/umd/index.js build-web/index.html

# One line and success where emscripten or chromium is missing.
check-web:
	@if [ -z "$(EMCC)" ]; then echo "check-web: skipped: no emcc (Debian package emscripten)"; \
	elif [ -z "$(CHROMIUM)" ]; then echo "check-web: skipped: no chromium (Debian package chromium)"; \
	else $(MAKE) --no-print-directory web release && \
	  ZOQ32_BINARY=$(CURDIR)/build/zoq32 CHROMIUM=$(CHROMIUM) ZOQ_WEB_PAGE=$(CURDIR)/build-web/index.html \
	  ZOQ_WEB_NODE_MODULES=$(CURDIR)/build-web/npm/node_modules node --test --test-concurrency=1 web/tests/; fi

# The README's picture of the page (web/screenshot.png).
web-screenshot: web
	CHROMIUM=$(CHROMIUM) ZOQ_WEB_PAGE=$(CURDIR)/build-web/index.html \
	  ZOQ_WEB_NODE_MODULES=$(CURDIR)/build-web/npm/node_modules node web/screenshot.mjs web/screenshot.png

# The layout of every C++ file of src, tests, bench, examples and web is the one
# clang-format 14 gives it by .clang-format: `make format` lays them out in
# place, `make check-format` (part of `make check`) fails on any file it
# would change. Another major version lays out some lines differently, so
# both insist on 14 (Debian 12: apt-get install clang-format).
CLANG_FORMAT ?= $(shell command -v clang-format-14 2>/dev/null || command -v clang-format 2>/dev/null || echo clang-format)
FORMAT_VERSION := 14
format_sources = find src tests bench examples web \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z

define need_clang_format
	@$(CLANG_FORMAT) --version 2>/dev/null | grep -q 'clang-format version $(FORMAT_VERSION)\.' || { \
	  echo "make $@: needs clang-format $(FORMAT_VERSION) (Debian 12: apt-get install clang-format), or CLANG_FORMAT=<clang-format $(FORMAT_VERSION)>; found: $$($(CLANG_FORMAT) --version 2>&1 | head -n 1)"; \
	  exit 1; }
endef

format:
	$(need_clang_format)
	$(format_sources) | xargs -0 $(CLANG_FORMAT) -i --style=file

check-format:
	$(need_clang_format)
	@$(format_sources) | xargs -0 $(CLANG_FORMAT) --dry-run -Werror --style=file && echo "check-format: every file is laid out by clang-format $(FORMAT_VERSION)"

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

# Without clang++ the configure step takes the default compiler and reports
# that the fuzz targets are off.
FUZZ_CXX ?= $(shell command -v clang++ 2>/dev/null || echo c++)

fuzz:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DZOQ_FUZZ=ON -DZOQ_TESTS=OFF -DZOQ_BENCH=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)

FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 4

check-fuzz: fuzz
	$(call tests_available,build-fuzz)
	JOBS=$(JOBS) tests/fuzz/run.sh check

fuzz-long: fuzz
	$(call tests_available,build-fuzz)
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run.sh long

# The load test: 20,000 small files and one 1 GB file through "a" and "x"
# with time and peak memory (tests/load/run.sh; LOAD_BIG_MB to shrink it,
# LOAD_BIG_KIND=repeats for a highly compressible large file).
load: release
	tests/load/run.sh build/zoq32

# Compares zoq32 with gzip, bzip2, xz and zstd on a corpus of this machine's
# files; BENCH_ARGS passes options (see bench/README.md).
bench: release
	$(CMAKE) --build build -j $(JOBS) --target zoq_bench_lib zoq_pull_rss
	python3 bench/compare.py --zoq32 build/zoq32 $(BENCH_ARGS)

# Installation and packages (cmake/Install.cmake, cmake/Package.cmake,
# packaging/deb), all with the one version of CMakeLists.txt:
#   make install [PREFIX=/usr/local] [DESTDIR=]   the program, man page, magic
#                     entry, MIME type, bash completion, documents, the
#                     library with its header and pkg-config file, the module
#   make uninstall [DESTDIR=]  removes what the last `make install` put in place
#   make deb          build-pkg/{zoq32,zoqmount,libzoq0,libzoq-dev}_<version>_<arch>.deb
#                     and build-pkg/python3-zoq_<version>_all.deb
#   make check-deb    checks them (tests/packaging/check-deb.sh, lintian)
#   make dist         build-pkg/zoq32-<version>.tar.gz of the last commit
#   make dist-win32   build-win32/zoq32-<version>-win32.zip
.PHONY: install uninstall package-build deb check-deb dist dist-win32

VERSION := $(shell sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
PREFIX ?= /usr/local

install: release
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" $(CMAKE) -DMANIFEST=$(CURDIR)/build/install_manifest.txt -P cmake/Uninstall.cmake

# The packages come from a build of the program and the library alone, for
# the prefix /usr with the multiarch library folder, each package's documents
# in its own folder, and Debian's hardening flags: dpkg-buildflags with every
# hardening feature (the stack protector, _FORTIFY_SOURCE, PIE, read-only
# relocations bound at load). CMake reads no CPPFLAGS, so they go in front of
# the compile flags; the build type's -O3 -DNDEBUG still come last. Without
# dpkg-dev (a `make dist` elsewhere) the build takes the plain flags.
deb_flags = $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1) 2>/dev/null)
MULTIARCH := $(shell dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)

package-build:
	$(CMAKE) -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DZOQ_TESTS=OFF -DZOQ_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr $(if $(MULTIARCH),-DCMAKE_INSTALL_LIBDIR=lib/$(MULTIARCH)) -DZOQ_DEB_DOCS=ON \
	  -DCMAKE_CXX_FLAGS="$(call deb_flags,CPPFLAGS) $(call deb_flags,CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(call deb_flags,LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(call deb_flags,LDFLAGS)"
	$(CMAKE) --build build-pkg -j $(JOBS) --target zoq_programs

deb: package-build
	$(CMAKE) --build build-pkg --target deb

# The packed bytes of the package's program are compared with those of the
# plain build's (build/zoq32).
check-deb: deb release
	tests/packaging/check-deb.sh build-pkg $(VERSION) build/zoq32

dist: package-build
	$(CMAKE) --build build-pkg --target dist

dist-win32: win32
	$(CMAKE) --build build-win32 --target dist-win32
