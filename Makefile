BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps check test-sanitizers clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

run: build
	$(BUILD)/zarfo

# Builds one variant in $(BUILD) and runs its suites.
check: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-sanitizers: deps
	@$(MAKE) --no-print-directory check BUILD=build-asan CMAKE_FLAGS=-DZARFO_SANITIZE=address,undefined
	@$(MAKE) --no-print-directory check BUILD=build-tsan CMAKE_FLAGS=-DZARFO_SANITIZE=thread

test: deps
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory test-sanitizers

clean:
	rm -rf build build-asan build-tsan
