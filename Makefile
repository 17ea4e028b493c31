# Convenience wrapper around CMake: `make`, `make test`, `make demo`, `make extmode-demo`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# CI fails on any warning; a developer's build only shows them.
ifeq ($(CI),true)
CMAKE_FLAGS += -DQZTM6150_WERROR=ON
endif

.PHONY: all configure test demo extmode-demo clean

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: all
	$(BUILD_DIR)/bin/CompareDemo

extmode-demo: all
	$(BUILD_DIR)/bin/ExtModeDemo

clean:
	rm -rf $(BUILD_DIR)
