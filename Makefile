# The two commands of the quick start: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
BENCH_DIR ?= build-bench
PACKAGE_DIR ?= build-package
WINDOWS_DIR ?= build-windows
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: deps build run test asan fuzz bench package package-check windows windows-test format clean

deps:
	@bash scripts/install-deps.sh

# Configured again when the Makefile changes, so that its flags reach an existing build.
$(BUILD_DIR)/CMakeCache.txt: Makefile | deps
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROVA_WERROR=ON

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/app/zentrova

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The tests again, with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZENTROVA_SANITIZE=ON -DZENTROVA_WERROR=ON \
	  -DZENTROVA_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# The fast translator against the reference, with libFuzzer, for FUZZ_SECONDS.
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROVA_WERROR=ON \
	  -DZENTROVA_FUZZ=ON -DZENTROVA_SANITIZE=ON -DZENTROVA_BUILD_UI=OFF \
	  -DZENTROVA_BUILD_TESTS=OFF -DZENTROVA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target zentrova_fuzz_translator
	mkdir -p $(FUZZ_DIR)/corpus
	./$(FUZZ_DIR)/fuzz/zentrova_fuzz_translator -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 $(FUZZ_DIR)/corpus fuzz/seeds

bench: deps
	cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZENTROVA_WERROR=ON -DZENTROVA_BUILD_UI=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target zentrova_bench_translator zentrova_run_file
	./$(BENCH_DIR)/bench/zentrova_bench_translator
	bash bench/compare_file_runs.sh $(BENCH_DIR)/bench/zentrova_run_file
	bash bench/dense_file_runs.sh $(BENCH_DIR)/bench/zentrova_run_file

# The Debian package, $(PACKAGE_DIR)/zentrova_<version>_<arch>.deb: a Release build of every
# target for /usr, with all of Debian's hardening flags.
BUILDFLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	cmake -S . -B $(PACKAGE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZENTROVA_WERROR=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cmake --build $(PACKAGE_DIR) --target package

# The package checked with lintian, then installed, started and removed in a clean
# Debian 12 root (that part needs root; the root is cached in $(PACKAGE_DIR)).
package-check: package
	bash scripts/package-check.sh $(PACKAGE_DIR)

# zentrova-cli.exe for 64-bit Windows, cross-built with mingw-w64 and linked statically
# (no DLLs beside it); the desktop program needs Qt and stays Linux-only.
WINDOWS_CONFIGURE := cmake -S . -B $(WINDOWS_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
  -DZENTROVA_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DZENTROVA_BUILD_UI=OFF -DZENTROVA_BUILD_BENCH=OFF
windows: deps
	$(WINDOWS_CONFIGURE) -DZENTROVA_BUILD_TESTS=OFF
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target zentrova-cli

# The engine and command-line tests built for Windows and run under wine64 in a private
# prefix without a display (scripts/wine-run.sh).
windows-test: deps
	$(WINDOWS_CONFIGURE) -DZENTROVA_BUILD_TESTS=ON
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# --one-file-system: never walk into a mount that an interrupted package check left behind.
clean:
	rm -rf --one-file-system $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(PACKAGE_DIR) \
	  $(WINDOWS_DIR)
