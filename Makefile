# Convenience wrapper around CMake's default preset (CMakePresets.json): `make`, `make test`,
# `make demo`, `make extmode-demo`, `make plot`; and `make package`, the Debian packages.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# VIRTUAL_TIME=1 runs a demo on the virtual clock, through the launcher: instant, and the same on
# every run.
VIRTUAL_TIME ?=
VIRTUAL_TIME_LAUNCHER = $(BUILD_DIR)/bin/virtual-time
RUN = $(if $(filter 1,$(VIRTUAL_TIME)),$(VIRTUAL_TIME_LAUNCHER))
# make plot: a CompareDemo run on board 0, its trace and the picture drawn from it.
PLOT_TRACE = $(BUILD_DIR)/compare_demo_run.trace
PLOT_IMAGE = $(BUILD_DIR)/compare_demo_run.png

# What scripts/setup installs for a target: building needs its base set only, the rest add theirs
# (the variable carries over to the targets a target builds first).
SETUP_SETS =
test: SETUP_SETS = test
plot: SETUP_SETS = plot
package: SETUP_SETS = package
# A new build folder is made with Ninja where it is installed (scripts/setup installs it on Debian),
# else with CMake's default generator, which GENERATOR= asks for too; an existing build folder keeps
# the generator it was made with.
GENERATOR ?= $(if $(shell command -v ninja),Ninja)
GENERATOR_OPTION = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,$(if $(GENERATOR),-G "$(GENERATOR)"))
CONFIGURE = cmake --preset default -B $(BUILD_DIR) $(GENERATOR_OPTION) $(CMAKE_FLAGS)

.PHONY: all setup configure test demo extmode-demo package plot clean

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs what a fresh machine lacks; returns at once when nothing is missing.
setup:
	scripts/setup $(SETUP_SETS)

configure: setup
	$(CONFIGURE)

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# A demo builds only its program, the module it loads and, with VIRTUAL_TIME=1, the launcher with
# its library, and configures only a build folder without a cache (CMake re-runs itself when a
# CMakeLists.txt changes), so an unchanged tree starts the program at once.
DEMO_TARGETS = $(if $(filter 1,$(VIRTUAL_TIME)),virtual_time_launcher)

$(BUILD_DIR)/CMakeCache.txt:
	scripts/setup
	$(CONFIGURE)

demo: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target CompareDemo $(DEMO_TARGETS)
	$(RUN) $(BUILD_DIR)/bin/CompareDemo

extmode-demo: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ExtModeDemo $(DEMO_TARGETS)
	$(RUN) $(BUILD_DIR)/bin/ExtModeDemo

# The Debian packages (debian/), built by debhelper in a build folder of its own, the tree cleaned
# after. dpkg-buildpackage writes them beside the tree; they move into the build folder with the
# .buildinfo and the .changes that lists them.
PACKAGE_CHANGES = ../$(shell dpkg-parsechangelog -S Source)_$(shell dpkg-parsechangelog -S Version)_$(shell dpkg --print-architecture).changes
package: setup
	dpkg-buildpackage -b -us -uc -j$(JOBS) --post-clean
	mkdir -p $(BUILD_DIR)
	mv $(PACKAGE_CHANGES) \
	  $$(awk '/^Files:/ { files = 1; next } !/^ / { files = 0 } files { print "../" $$5 }' \
	     $(PACKAGE_CHANGES)) $(BUILD_DIR)/

# Under virtual time where the build has it, so the picture is the same on every run. The module
# appends to its trace file, so the last run's trace goes first. Board 0, then Enter at the end.
plot: all
	rm -f $(PLOT_TRACE)
	printf '0\n\n' | QZTM6150_TRACE=$(PLOT_TRACE) $(wildcard $(VIRTUAL_TIME_LAUNCHER)) \
	  $(BUILD_DIR)/bin/CompareDemo >/dev/null
	tools/plot-trace $(PLOT_TRACE) $(PLOT_IMAGE)
	@echo "make plot: wrote $(PLOT_IMAGE)"

clean:
	rm -rf $(BUILD_DIR)
