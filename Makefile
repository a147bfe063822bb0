# Convenience wrapper around CMake.
#   make          build the program (build/vornikal)
#   make demo     build it and run it on the sample base
#   make test     every test, again under ASan + UBSan, then the extra checks
#   make install  build it and install it under PREFIX (/usr/local), into
#                 DESTDIR when set: what `cmake --install` installs
#   make windows  cross-build build-windows/vornikal.exe (MinGW-w64)
#   make windows-zip  and vornikal-<version>-win64.zip beside it
# `make demo` and `make test` first install the Debian packages they need
# when some are missing (scripts/install-deps; DEPS=no leaves them alone);
# plain `make` installs nothing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
DEPS       ?= install
PREFIX     ?= /usr/local

MAKEFLAGS += --no-print-directory
# Our own builds turn warnings into errors; a plain `cmake` build does not.
CONFIGURE = cmake -S . -DVORNIKAL_WERROR=ON
ifeq ($(DEPS),no)
INSTALL_DEPS = @true
else
INSTALL_DEPS = @scripts/install-deps
endif

.PHONY: all test demo bench fuzz package install windows windows-zip clean

# The program alone: the tests are built by `make test`, the benchmark by
# `make bench`.
all:
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo:
	$(INSTALL_DEPS) demo
	@$(MAKE) all
	@bash examples/demo.sh $(BUILD)/vornikal

# One line per stage; only what failed is shown in full. The checks of
# tests/checks/ (ctest label "check") come last, once both builds passed.
test:
	$(INSTALL_DEPS) test
	@scripts/stage build "build (Release, $(BUILD)/)" $(BUILD)/logs/build.log sh -c \
	  '$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON && cmake --build $(BUILD) -j $(JOBS)'
	@scripts/stage ctest "ctest (Release)" $(BUILD)/logs/ctest.log \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE '^check$$'
	@scripts/stage build "build (ASan + UBSan, $(ASAN_BUILD)/)" $(ASAN_BUILD)/logs/build.log sh -c \
	  '$(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORNIKAL_SANITIZE=ON && cmake --build $(ASAN_BUILD) -j $(JOBS)'
	@scripts/stage ctest "ctest (ASan + UBSan)" $(ASAN_BUILD)/logs/ctest.log \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@BUILD=$(BUILD) JOBS=$(JOBS) scripts/run-checks

bench: all
	@bash bench/run.sh $(BUILD)

# The large case beside (a): 500 areas x 2,000 messages, a million files
# (about 6 GB in $TMPDIR; the better part of an hour). Each run of (e) takes
# ten seconds, so 9 runs are enough there.
.PHONY: bench-large
bench-large: all
	@bash bench/run.sh $(BUILD) --cases ae --runs 9

fuzz:
	$(INSTALL_DEPS) test
	@scripts/build-fuzz $(FUZZ_BUILD) -j $(JOBS)
	@FUZZ_BUILD=$(FUZZ_BUILD) bash tests/fuzz/run.sh $(FUZZ_SECONDS)

package: all
	@cmake --build $(BUILD) --target package

# DESTDIR reaches cmake --install through the environment, as make exports
# a variable given on its command line.
install: all
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Statically linked: the .exe starts with nothing beside it.
windows:
	$(INSTALL_DEPS) windows
	@$(CONFIGURE) -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

windows-zip: windows
	@scripts/windows-zip $(WIN_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
