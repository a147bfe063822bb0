# Convenience wrapper around CMake.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60

.PHONY: all test demo bench fuzz package clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Unit and end-to-end tests, then the same under ASan + UBSan, then the
# extra checks in tests/checks/ (each a script that fails on a fault).
test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORNIKAL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@for check in tests/checks/*.sh; do \
	  [ -f "$$check" ] || continue; \
	  echo "== $$check"; \
	  BUILD=$(BUILD) bash "$$check" || exit 1; \
	done

demo: all
	bash examples/demo.sh $(BUILD)/vornikal

bench: all
	bash bench/run.sh $(BUILD)

fuzz:
	bash tests/fuzz/run.sh $(FUZZ_SECONDS)

package: all
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
