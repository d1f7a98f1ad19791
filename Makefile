# make run   : set up, build, run an example program
# make test  : set up, build, run every test
# make test-sanitize : the same tests in an ASan + UBSan build
# make format : lay out the C++ sources with .clang-format (format-check: only report)
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc)

.PHONY: all setup build run test sanitize test-sanitize format format-check clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/build.ninja
	@ninja -C $(BUILD)

# The example runs once the interpreter is part of the build; before that the
# version block shows that the program works.
RUN_ARGS := $(if $(wildcard interp/*.cpp),run examples/hello.vxl,version)

run: build
	./$(BUILD)/vexla $(RUN_ARGS)

test: build
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLA_SANITIZE=ON

sanitize: setup $(SAN_BUILD)/build.ninja
	@ninja -C $(SAN_BUILD)

test-sanitize: sanitize
	ctest --test-dir $(SAN_BUILD) -j$(JOBS) --output-on-failure

format: setup
	@bash scripts/check_format.sh --fix

format-check: setup
	@bash scripts/check_format.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
