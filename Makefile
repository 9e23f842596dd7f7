BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps check check-engine test-sanitizers fuzz install clean
# Where `make install` puts the program, its desktop entry and its icon.
PREFIX ?= $(HOME)/.local
FUZZ_SECONDS ?= 20

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

run: build
	$(BUILD)/zarfo

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Builds one variant in $(BUILD) and runs its suites.
check: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The engine and its suites alone, built without Qt.
check-engine: deps
	@$(MAKE) --no-print-directory check BUILD=build-engine CMAKE_FLAGS=-DZARFO_DESKTOP=OFF

test-sanitizers: deps
	@$(MAKE) --no-print-directory check BUILD=build-asan CMAKE_FLAGS=-DZARFO_SANITIZE=address,undefined
	@$(MAKE) --no-print-directory check BUILD=build-tsan CMAKE_FLAGS=-DZARFO_SANITIZE=thread

# Each fuzz target for FUZZ_SECONDS on its seeds; `make fuzz FUZZ_SECONDS=600` for a long run.
fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

test: deps
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory check-engine
	@$(MAKE) --no-print-directory test-sanitizers
	@$(MAKE) --no-print-directory fuzz

clean:
	rm -rf build build-engine build-asan build-tsan build-fuzz
