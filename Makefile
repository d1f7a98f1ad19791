# make run   : set up what building and running vexla needs, build vexla and
#              its runtime library, run an example program (warnings are errors)
# make test  : set up, build, run every test (warnings are errors)
# make test-sanitize : the same tests in an ASan + UBSan build (warnings are errors)
# make format : lay out the C++ sources with .clang-format (format-check: only report)
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc)

# Warnings are errors in both make run's and make test's build, so that the
# second compiles only what the first did not (the flags of every object stay
# the same) and a switch that misses a kind fails in either. Debian 12's gcc 12
# is the compiler served here; a plain cmake build keeps warnings as warnings.
CONFIGURE  := cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLA_WERROR=ON

.PHONY: all setup setup-run configure configure-sanitize build run test sanitize test-sanitize format format-check clean

all: build

setup:
	@bash scripts/setup.sh

setup-run:
	@bash scripts/setup.sh --run

# The build directory has the tests on and warnings as errors; one that make
# run made without the tests, or a plain cmake build, gets them here.
configure: setup
	@grep -qx 'VEXLA_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null && \
	 grep -qx 'VEXLA_WERROR:BOOL=ON' $(BUILD)/CMakeCache.txt || $(CONFIGURE) -DVEXLA_TESTS=ON

build: configure
	@ninja -C $(BUILD)

# The example runs once the interpreter is part of the build; before that the
# version block shows that the program works.
RUN_ARGS := $(if $(wildcard interp/*.cpp),run examples/hello.vxl,version)

# Only the program and the runtime library its native builds link; a build
# directory made here leaves the tests out (they need GoogleTest and Python).
run: setup-run
	@test -f $(BUILD)/build.ninja || $(CONFIGURE) -DVEXLA_TESTS=OFF
	@ninja -C $(BUILD) vexla vexla_rt
	./$(BUILD)/vexla $(RUN_ARGS)

test: build
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure

# Warnings are errors here too: this build at -O0 warns differently.
configure-sanitize: setup
	@grep -qx 'VEXLA_WERROR:BOOL=ON' $(SAN_BUILD)/CMakeCache.txt 2>/dev/null || \
	 cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLA_SANITIZE=ON -DVEXLA_WERROR=ON

sanitize: configure-sanitize
	@ninja -C $(SAN_BUILD)

test-sanitize: sanitize
	ctest --test-dir $(SAN_BUILD) -j$(JOBS) --output-on-failure

format: setup
	@bash scripts/check_format.sh --fix

format-check: setup
	@bash scripts/check_format.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
