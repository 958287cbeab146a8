# The one entry point: every target installs what it needs first.
#   make run    build and start Tovane on the bundled demo ROM
#   make test   build and run the whole suite, again under ASan+UBSan, then the fuzzers
#   make build  Release build into build/ (programs in build/bin/)
#   make bench  build and run the benchmarks
#   make demo   rebuild samples/demo.gba from samples/demo/
#   make screenshot  retake docs/workspace.png (the window) and docs/demo-screenshot.png (the emulator)
#   make install PREFIX=~/.local  build and install the programs, desktop entry, icons, man pages
#   make package     build build/tovane_<version>_<arch>.deb

JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 20
CMAKE_GEN  := -G Ninja
BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
DEMO_ROM   := samples/demo.gba
PREFIX     ?= /usr/local

.PHONY: all deps build test test-release test-asan test-fuzz run bench demo screenshot install package clean

all: build

deps:
	@bash tools/deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: test-release test-asan test-fuzz
	@echo "All tests passed."

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVANE_SANITIZE=ON -DTOVANE_WITH_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800

test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVANE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/run-fuzzers.sh $(FUZZ_BUILD)

run: build
	$(BUILD)/bin/tovane $(DEMO_ROM)

bench: build
	bash tools/run-benchmarks.sh $(BUILD)

demo: build
	cmake --build $(BUILD) --target demo-rom

screenshot: build
	bash tools/screenshot.sh $(BUILD)
	bash tools/screenshot-demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix "$(patsubst ~/%,$(HOME)/%,$(PREFIX))"

package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
