# The two set-up commands are `make run` and `make test`; the rest are helpers.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
CMAKE_FLAGS ?=

.PHONY: run test test-asan test-tsan props deps build bench clean

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the app and what it links, none of the tests or benchmarks.
run: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tolvarun
	@exec $(BUILD_DIR)/app/tolvarun

# GL tests need a display: everything runs under a private Xvfb server and a
# private D-Bus session (the credential-store tests talk to it).
test: build
	KILN_REQUIRE_GL=1 $(XVFB) dbus-run-session -- \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# AddressSanitizer + UndefinedBehaviorSanitizer over every test. The GL tests
# run without leak checking: the Mesa driver keeps a few allocations past exit
# that the leak checker cannot attribute.
test-asan: deps
	@[ -f $(ASAN_DIR)/build.ninja ] || cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKILN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -L '^nogl$$' -E consumer
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 KILN_REQUIRE_GL=1 \
	  $(XVFB) dbus-run-session -- \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -L '^gl$$'

# ThreadSanitizer over the suites that start threads of their own (names
# ending in "Threads", ctest label "threads"); not part of CI. Address-space
# randomisation is switched off for the run where setarch allows it: with the
# many random bits of some kernels TSan otherwise stops at start-up with
# "unexpected memory mapping". Mesa's llvmpipe runs single-threaded and
# without its shader-cache thread: the driver is not instrumented, so its own
# threads would only show as noise.
NORANDOM := $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)
test-tsan: deps
	@[ -f $(TSAN_DIR)/build.ninja ] || cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true KILN_REQUIRE_GL=1 \
	  $(XVFB) dbus-run-session -- $(NORANDOM) \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -L '^threads$$' --no-tests=error

# Every property test run long (suites named ...Property): each property
# checks 100 times its usual number of generated cases, one process per core,
# each from a seed of its own. `make props MINUTES=60` goes on with new seeds
# for an hour; `make props SUITES=NavWorld` runs only the suites whose names
# match; KILN_PROPERTY_SCALE, COPIES and SEED set the rest.
props: build
	KILN_REQUIRE_GL=1 $(XVFB) dbus-run-session -- scripts/run-properties $(BUILD_DIR)

# Timed sprite drawing, the designer's save and frame beside a plain-GL
# floor, the designer's start and rest, and the designer with 2,000 stored
# circuits on a private X server that stays up for the whole run (llvmpipe),
# physics and navigation without it; each prints a table. The run goes on
# past a benchmark whose figures are over their bounds, then names every
# such one and exits with status 1.
bench: build
	scripts/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
