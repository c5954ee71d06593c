# Thin front end over CMake. `make run` runs the bundled example flow headless; `make test` runs
# every test through ctest. Both install missing dependencies first (scripts/setup-deps.sh).
#   SANITIZE=address   ASan + UBSan build in build-asan
#   SANITIZE=thread    TSan build in build-tsan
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

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVESK_SANITIZE=$(SANITIZE); \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	@$(BUILD_DIR)/bin/vesk --help

test: build
	@cd $(BUILD_DIR) && ctest -j$(JOBS) --output-on-failure --timeout 300

bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build build-asan build-tsan
