# Two commands: `make` installs what is missing and builds everything into
# dist/; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure test clean coverage bench bench-figures gallery package mutants \
  refresh refresh-tools

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The release archive, $(BUILD)/gauges-<version>.zip (cmake/package.cmake).
package: all
	cmake --build $(BUILD) --target gauge_package
	@echo "$(BUILD)/gauges-$$(cat VERSION).zip"

clean:
	rm -rf $(BUILD) $(COVERAGE_BUILD) dist

# Line and branch coverage of runtime/ and gauges/ by the native unit tests.
COVERAGE_BUILD ?= build-coverage
coverage: deps
	cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="--coverage -O0" -DGAUGE_DIST_DIR=$(CURDIR)/$(COVERAGE_BUILD)/dist >/dev/null
	cmake --build $(COVERAGE_BUILD) --target gauge_unit_tests -j $(JOBS)
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	find $(COVERAGE_BUILD)/CMakeFiles -path '*CompilerId*' -name '*.gcno' -delete
	$(COVERAGE_BUILD)/tests/native/gauge_unit_tests --gtest_brief=1
	mkdir -p $(COVERAGE_BUILD)/report
	gcovr --root . --object-directory $(COVERAGE_BUILD) \
	  --filter 'runtime/' --filter 'gauges/' --exclude '.*_artwork\.(cpp|h)$$' \
	  --exclude-unreachable-branches --exclude-throw-branches \
	  --txt --branches --print-summary \
	  --html-details $(COVERAGE_BUILD)/report/index.html

# Size, instruction and speed figures of every module, against their budgets,
# written into docs/bench.md as well.
bench: all
	@$(MAKE) --no-print-directory bench-figures
bench-figures:
	/usr/bin/python3 bench/bench.py --page docs/bench.md gauges/modules.txt dist examples/all-gauges.panel \
	  $(BUILD)/bench/update_cost \
	  bash tests/wine/run-wine.sh $(BUILD)/wineprefix $(BUILD)/win32/host/gaugehost.exe
	/usr/bin/python3 bench/preview_bench.py --page docs/bench.md examples/all-gauges.panel $(BUILD)/bench/preview -- \
	  bash tests/wine/run-wine.sh $(BUILD)/wineprefix $(BUILD)/win32/host/gaugehost.exe

# What make refresh and make gallery need built: the modules, the host and
# the tools that draw and time them; not the release archive, which packs
# what they draw.
refresh-tools: configure
	cmake --build $(BUILD) -j $(JOBS) --target win32 gauge-gallery update_cost

# Everything written into the tree from the gauges (docs/adding-a-gauge.md):
# the rows of the pages' tables of gauges and the example panel's lines that
# the expectations give (tests/expectations/check_complete.py --write), the
# mutants table, the pictures of docs/ and the figures of docs/bench.md. A
# budget that breaks is said, and the figures are written all the same.
refresh: refresh-tools
	/usr/bin/python3 tests/expectations/check_complete.py --write .
	/usr/bin/python3 tools/mutants/generate.py --write
	@$(MAKE) --no-print-directory gallery
	@$(MAKE) --no-print-directory bench-figures || \
	  echo "make refresh: a budget broke (above); docs/bench.md holds the figures all the same"

# Pictures of every gauge and of the example panel as the substitute host
# draws them, into docs/
# (committed, so a rerun must give the same bytes).
gallery: refresh-tools
	bash tests/wine/run-wine.sh --create $(BUILD)/wineprefix
	$(BUILD)/tools/gallery/gauge-gallery tests/wine/run-wine.sh $(BUILD)/wineprefix \
	  dist/gaugehost.exe dist $(BUILD)/gallery docs examples/all-gauges.panel
	/usr/bin/python3 tests/preview/test_browser.py screenshot --update --dist dist \
	  --fixtures $(BUILD)/win32/host/fixtures --work $(BUILD)/gallery/preview --docs docs \
	  --panel examples/all-gauges.panel -- \
	  bash tests/wine/run-wine.sh $(BUILD)/wineprefix dist/gaugehost.exe

# Proof that the tests catch faults: every mutant of tools/mutants/mutants.txt
# is built in a private tree under build-mutants/ and must fail some test, or
# carry the reason it cannot be observed. Not part of `make test`.
MUTANT_WORKERS ?= 5
MUTANT_JOBS ?= 3
mutants: deps
	/usr/bin/python3 tools/mutants/run.py --workers $(MUTANT_WORKERS) --jobs $(MUTANT_JOBS)
