# The two commands of the quick start: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
BENCH_DIR ?= build-bench
PACKAGE_DIR ?= build-package
WINDOWS_DIR ?= build-windows
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
DEPS := bash scripts/install-deps.sh
BUILD_OPTIONS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROVA_WERROR=ON

.PHONY: deps build build-program run test asan fuzz bench package package-check windows windows-test format clean

# The generator of a new build folder: Ninja when installed, decided by the shell while the
# recipe runs, so after install-deps.sh has installed it. A folder already configured keeps
# its own (CMake refuses another), whichever generator the Makefile would choose today.
new_generator = $$([ -f $(1)/CMakeCache.txt ] || ! command -v ninja >/dev/null || echo -G Ninja)

# $(call configure,OPTIONS,ENTRY): configures BUILD_DIR when it is new, when the Makefile
# changed since it last did (so that its flags reach the folder), or when the folder's cache
# lacks the line ENTRY. CMake leaves an unchanged cache untouched, hence a stamp of its own.
CONFIGURED = $(BUILD_DIR)/configured-by-makefile
define configure
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ] || [ ! -f $(CONFIGURED) ] || [ Makefile -nt $(CONFIGURED) ] \
	  || ! grep -qx '$(2)' $(BUILD_DIR)/CMakeCache.txt; then \
	  generator="$(call new_generator,$(BUILD_DIR))"; \
	  set -x; cmake -S . -B $(BUILD_DIR) $$generator $(BUILD_OPTIONS) $(1) && touch $(CONFIGURED); \
	fi
endef

# make run and make test share BUILD_DIR. make run builds the window and zentrova-cli
# only, and leaves the tests out of a new folder (their packages may be missing); make test
# turns them on and builds everything they run; make run then keeps them.
RUN_OPTIONS = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DZENTROVA_BUILD_TESTS=OFF -DZENTROVA_BUILD_BENCH=OFF)
TEST_OPTIONS := -DZENTROVA_BUILD_TESTS=ON -DZENTROVA_BUILD_BENCH=OFF

deps:
	@$(DEPS) build test

build-program:
	@$(DEPS) build
	$(call configure,$(RUN_OPTIONS),CMAKE_BUILD_TYPE:STRING=RelWithDebInfo)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zentrova zentrova-cli

run: build-program
	./$(BUILD_DIR)/app/zentrova

build:
	@$(DEPS) build test
	$(call configure,$(TEST_OPTIONS),ZENTROVA_BUILD_TESTS:BOOL=ON)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The tests again, with AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@$(DEPS) build test
	cmake -S . -B $(ASAN_DIR) $(call new_generator,$(ASAN_DIR)) -DCMAKE_BUILD_TYPE=Debug -DZENTROVA_SANITIZE=ON -DZENTROVA_WERROR=ON \
	  -DZENTROVA_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 ctest --output-on-failure -j $(JOBS)

# The fast translator against the reference, with libFuzzer, for FUZZ_SECONDS.
fuzz:
	@$(DEPS) build fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(call new_generator,$(FUZZ_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROVA_WERROR=ON \
	  -DZENTROVA_FUZZ=ON -DZENTROVA_SANITIZE=ON -DZENTROVA_BUILD_UI=OFF \
	  -DZENTROVA_BUILD_TESTS=OFF -DZENTROVA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target zentrova_fuzz_translator
	mkdir -p $(FUZZ_DIR)/corpus
	./$(FUZZ_DIR)/fuzz/zentrova_fuzz_translator -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 $(FUZZ_DIR)/corpus fuzz/seeds

bench:
	@$(DEPS) build test bench
	cmake -S . -B $(BENCH_DIR) $(call new_generator,$(BENCH_DIR)) -DCMAKE_BUILD_TYPE=Release -DZENTROVA_WERROR=ON -DZENTROVA_BUILD_UI=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target zentrova_bench_translator zentrova_run_file zentrova-cli
	./$(BENCH_DIR)/bench/zentrova_bench_translator
	bash bench/compare_file_runs.sh $(BENCH_DIR)/bench/zentrova_run_file
	bash bench/dense_file_runs.sh $(BENCH_DIR)/bench/zentrova_run_file
	bash bench/rules_bench.sh $(BENCH_DIR)/cli/zentrova-cli

# The Debian package, $(PACKAGE_DIR)/zentrova_<version>_<arch>.deb: a Release build of every
# target for /usr, with all of Debian's hardening flags.
BUILDFLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	@$(DEPS) build test package
	cmake -S . -B $(PACKAGE_DIR) $(call new_generator,$(PACKAGE_DIR)) -DCMAKE_BUILD_TYPE=Release -DZENTROVA_WERROR=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cmake --build $(PACKAGE_DIR) --target package

# The package checked with lintian, then installed, started and removed in a clean
# Debian 12 root (that part needs root; the root is cached in $(PACKAGE_DIR)).
package-check: package
	bash scripts/package-check.sh $(PACKAGE_DIR)

# zentrova-cli.exe for 64-bit Windows, cross-built with mingw-w64 and linked statically
# (no DLLs beside it); the desktop program needs Qt and stays Linux-only.
# The project rules' libraries (libgit2, libeditorconfig and theirs) are cross-built first from
# Debian's source packages, once per build folder (scripts/windows-rules-libs.sh).
WINDOWS_RULES_LIBS = bash scripts/windows-rules-libs.sh $(WINDOWS_DIR)/rules-libs $(JOBS)
WINDOWS_CONFIGURE = cmake -S . -B $(WINDOWS_DIR) $(call new_generator,$(WINDOWS_DIR)) -DCMAKE_BUILD_TYPE=Release \
  -DZENTROVA_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DZENTROVA_BUILD_UI=OFF -DZENTROVA_BUILD_BENCH=OFF \
  -DZENTROVA_WINDOWS_RULES_PREFIX=$(CURDIR)/$(WINDOWS_DIR)/rules-libs/prefix
windows:
	@$(DEPS) windows
	$(WINDOWS_RULES_LIBS)
	$(WINDOWS_CONFIGURE) -DZENTROVA_BUILD_TESTS=OFF
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target zentrova-cli

# The engine and command-line tests built for Windows and run under wine64 in a private
# prefix without a display (scripts/wine-run.sh).
windows-test:
	@$(DEPS) windows
	$(WINDOWS_RULES_LIBS)
	$(WINDOWS_CONFIGURE) -DZENTROVA_BUILD_TESTS=ON
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS)

format:
	@$(DEPS) format
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# --one-file-system: never walk into a mount that an interrupted package check left behind.
clean:
	rm -rf --one-file-system $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(PACKAGE_DIR) \
	  $(WINDOWS_DIR)
