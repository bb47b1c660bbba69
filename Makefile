# SPDX-License-Identifier: LGPL-2.1-or-later
# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CONFIGURE = cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

.PHONY: deps configure build run test test-release test-asan test-tsan test-package deb bench fuzz install clean

deps:
	scripts/install-deps

configure: deps
	$(CONFIGURE) -S . -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the programs it runs: the tests are built by `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target dozidevo-cli
	if grep -q '^DOZIDEVO_GUI:BOOL=ON' $(BUILD)/CMakeCache.txt; then cmake --build $(BUILD) -j $(JOBS) --target dozidevo; fi
	scripts/run-sample $(BUILD)

# Every test, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer,
# then the Debian package built, checked, installed, used and purged.
# Test builds treat every warning of our sources as an error.
test: test-release test-asan test-tsan test-package

test-release: CMAKE_FLAGS += -DDOZIDEVO_WERROR=ON
test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	$(CONFIGURE) -DDOZIDEVO_WERROR=ON -DDOZIDEVO_SANITIZE=address,undefined -S . -B build-asan
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	$(CONFIGURE) -DDOZIDEVO_WERROR=ON -DDOZIDEVO_SANITIZE=thread -S . -B build-tsan
	cmake --build build-tsan -j $(JOBS) --target cancel_tests main_window_tests parallel_extraction_tests write_behind_stream_tests byte_pipe_tests \
	  zip_stored_copy_tests
	cd build-tsan && TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -j $(JOBS) -L threads

# Installs and purges the package: needs root or sudo (skipped, saying so, without).
test-package: deps
	JOBS=$(JOBS) scripts/test-package

# The Debian packages (binary, -dbgsym, source) into dist/.
deb: deps
	JOBS=$(JOBS) scripts/build-package dist

bench: build
	bench/run-bench $(BUILD)/bin/dozidevo-cli

fuzz:
	scripts/fuzz 600

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-deb dist
