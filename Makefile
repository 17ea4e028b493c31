# Convenience wrapper around CMake: `make`, `make test`, `make demo`, `make extmode-demo`,
# `make package`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# VIRTUAL_TIME=1 runs a demo on the virtual clock (Linux): instant, and the same on every run.
VIRTUAL_TIME ?=
VIRTUAL_TIME_LIBRARY = $(abspath $(BUILD_DIR))/bin/libvirtual_time.so
RUN = $(if $(filter 1,$(VIRTUAL_TIME)),LD_PRELOAD=$(VIRTUAL_TIME_LIBRARY))

# CI fails on any warning; a developer's build only shows them.
ifeq ($(CI),true)
override CMAKE_FLAGS += -DQZTM6150_WERROR=ON
endif
# Ninja (installed by tools/setup) for a new build folder; an existing one keeps its generator.
GENERATOR = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-G Ninja)

.PHONY: all setup configure test demo extmode-demo clean

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs what a fresh machine lacks; returns at once when nothing is missing.
setup:
	tools/setup

configure: setup
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: all
	$(RUN) $(BUILD_DIR)/bin/CompareDemo

extmode-demo: all
	$(RUN) $(BUILD_DIR)/bin/ExtModeDemo

# The Debian package of the installed tree, written into the build folder.
.PHONY: package
package: all
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
