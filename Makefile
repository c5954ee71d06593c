# Thin front end over CMake. `make run` builds the program, then runs the hello-world example flow
# headless and prints its JSON result; `make test` runs every test through ctest, built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded suites again under
# ThreadSanitizer. Every target
# installs missing dependencies first (scripts/setup-deps.sh).
#   make test-plain    the whole suite without sanitizers, in build/ (quick while working)
#   SANITIZE=address   `make build`/`make run` with ASan + UBSan, in build-asan
#   SANITIZE=thread    `make build`/`make run` with TSan, in build-tsan
#   BUILD_TYPE=Debug   another CMake build type
SANITIZE ?=
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),address)
BUILD_DIR ?= build-asan
else ifeq ($(SANITIZE),thread)
BUILD_DIR ?= build-tsan
else
BUILD_DIR ?= build
endif
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CTEST_ARGS := --output-on-failure --timeout 300

# configure-dir DIR SANITIZER [EXTRA CMAKE ARGUMENTS]
define configure-dir
	@if [ ! -f $(1)/CMakeCache.txt ]; then \
	  cmake -S . -B $(1) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVESK_SANITIZE=$(2) $(3); \
	fi
endef

.PHONY: all deps configure build run test test-plain test-asan test-threaded bench clean

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	$(call configure-dir,$(BUILD_DIR),$(SANITIZE))

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

# `make run` builds only what it runs: the program and the example plugin (the test suites and the
# benchmarks are built by `make test` and `make bench`). The example flows are copied into the
# workspace, which lies outside the build directories, and vesk.ini beside the program names it, so
# the editor, MCP clients and plugins see the same flows; flows already there are never replaced.
WORKSPACE ?= workspace
run: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target vesk vesk_example_plugin_greeter
	@bash scripts/prepare-workspace.sh $(BUILD_DIR)/bin $(WORKSPACE)
	@$(BUILD_DIR)/bin/vesk --output json --log-level error --run-flow hello-world

test: test-asan test-threaded

# The whole suite, the test build itself sanitized: one full build, no separate plain one, its
# sources compiled in batches.
test-asan: deps
	$(call configure-dir,build-asan,address,-DVESK_UNITY_BUILD=ON)
	@cmake --build build-asan -j$(JOBS)
	@cd build-asan && ctest -j$(JOBS) $(CTEST_ARGS)

# Only the suites labelled threaded (and what they link) are built with ThreadSanitizer.
test-threaded: deps
	$(call configure-dir,build-tsan,thread,-DVESK_UNITY_BUILD=ON)
	@cmake --build build-tsan -j$(JOBS) --target vesk_threaded_tests
	@cd build-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" ctest -j$(JOBS) -L threaded $(CTEST_ARGS)

test-plain: deps
	$(call configure-dir,build,)
	@cmake --build build -j$(JOBS)
	@cd build && ctest -j$(JOBS) $(CTEST_ARGS)

bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build build-asan build-tsan
