# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Lensivo authors
# Lensivo: the usual entry points. See README.md.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run demo bench package sanitize format clean
.PHONY: fuzz soak translations

all: build

deps:
	@./scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

run: build
	@./$(BUILD_DIR)/lensivo

demo: build
	@./scripts/demo.sh $(BUILD_DIR)

bench: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j$(JOBS)
	@./scripts/bench.sh $(BUILD_DIR)

# The Debian package: $(BUILD_DIR)/lensivo_<version>_<arch>.deb
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DLENSIVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(SANITIZE_DIR) -j$(JOBS)
	@cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS)

# libFuzzer targets (clang, ASan+UBSan) in their own build, each run for
# FUZZ_SECONDS; a crash fails.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DLENSIVO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzzers -j$(JOBS)
	@./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Unplugs the simulated machine at random moments, 200 times (minutes).
soak: build
	@cmake --build $(BUILD_DIR) --target bench_soak -j$(JOBS)
	@QT_QPA_PLATFORM=offscreen ./$(BUILD_DIR)/bench/bench_soak

# Adds the windows' new texts to every translations/*.ts as unfinished (and
# drops the ones gone); translate them there, then build.
translations: configure
	@cmake --build $(BUILD_DIR) --target translations

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
	@rm -rf $(FUZZ_DIR)
