# The two commands a newcomer types: `make test` and `make run`. CMake does the building.
GEN      := -G Ninja
JOBS     ?= $(shell nproc)
BUILD    := build
ASAN     := build-asan
TSAN     := build-tsan
# ccache keys on paths relative to the checkout, so another clone of the tree reuses the same cache.
export CCACHE_BASEDIR  := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps build test test-plain test-asan test-tsan fuzz tsan bench shots run clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# check-deps first: a package that only this machine happens to have fails here, by name, not on a user's machine.
test-plain: build
	bash scripts/check-deps $(BUILD)
	bash scripts/run-tests $(BUILD) $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=address,undefined >/dev/null
	cmake --build $(ASAN) -j $(JOBS)
	bash scripts/run-tests $(ASAN) $(JOBS)

test: test-plain test-asan test-tsan fuzz

# Each libFuzzer target for FUZZ_SECONDS (default 60).
fuzz: deps
	bash scripts/run-fuzzers

# Every test again under ThreadSanitizer (also part of `make test`).
tsan: test-tsan
test-tsan: deps
	cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=thread >/dev/null
	cmake --build $(TSAN) -j $(JOBS)
	bash scripts/run-tests $(TSAN) $(JOBS)

bench: build
	bash bench/run

# Contact sheets of every control and page, dark and light, ratio 1 and 2: build/shots/*.png.
shots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/hv-shots $(BUILD)/shots

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) build-fuzz

run: build
	$(BUILD)/bin/Halvenmoor
