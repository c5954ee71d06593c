# Thin front end over CMake. `make run` runs the hello-world example flow headless and prints its
# JSON result; `make test` runs every test through ctest. Both install missing dependencies first
# (scripts/setup-deps.sh).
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

# The example flows run from a copy in the build directory: a run writes its history into flow.json
# and a records directory beside it, which must not land in the source tree.
RUN_DIR := $(BUILD_DIR)/run
run: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) > $(BUILD_DIR)/build.log 2>&1 || { cat $(BUILD_DIR)/build.log; exit 1; }
	@[ -f $(BUILD_DIR)/bin/vesk.ini ] || printf '[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n' > $(BUILD_DIR)/bin/vesk.ini
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR) && cp -r examples/flows $(RUN_DIR)/flows
	@$(BUILD_DIR)/bin/vesk --output json --log-level error --cache-dir $(RUN_DIR)/cache --flows-dir $(RUN_DIR)/flows --run-flow hello-world

test: build
	@cd $(BUILD_DIR) && ctest -j$(JOBS) --output-on-failure --timeout 300

bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build build-asan build-tsan
