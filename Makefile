# pelakite: `make test` sets up a fresh Debian 12 machine, builds and runs every test.
PYTHON     ?= /usr/bin/python3
BUILD      ?= build
ASAN_BUILD ?= build-asan
PACKAGES   := g++ cmake ninja-build pkg-config python3-dev python3-pygame python3-pytest \
              python3-numpy libsdl2-dev libsdl2-gfx-dev libgtest-dev libgmock-dev libbenchmark-dev

ASAN_LIB   := $(shell g++ -print-file-name=libasan.so 2>/dev/null)
SANITIZER_ENV := LD_PRELOAD=$(ASAN_LIB) PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The arm64 build: the kernels and their tests cross-compiled and run under qemu-user, and every
# other source compiled against the arm64 Python, SDL and pygame headers. Those headers are
# unpacked from Debian's arm64 packages into the build folder rather than installed: installing
# them through multiarch would upgrade the machine's own amd64 libc and Python to match.
ARM64_BUILD    ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user googletest cmake ninja-build
ARM64_HEADERS  := libpython3.11-dev libsdl2-dev libsdl2-gfx-dev python3-pygame
ARM64_ROOT     := $(abspath $(ARM64_BUILD))/target-headers
# The kernel tests on an x86-64 processor without AVX2 (qemu's baseline model: SSE2, no AVX):
# the AVX2 forms must then be neither listed nor run, and nothing else may use their
# instructions.
X86_BASELINE_BUILD ?= build-x86-baseline
X86_BASELINE_PACKAGES := g++ qemu-user googletest cmake ninja-build
PYTEST_ENV := SDL_VIDEODRIVER=dummy PYGAME_HIDE_SUPPORT_PROMPT=1 SDL_AUDIODRIVER=disk PYTHONDONTWRITEBYTECODE=1

.PHONY: all deps build asan-build native-test python-test asan-test test test-arm64 \
        test-x86-baseline bench demo clean

all: build

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# $(call install,PACKAGES): apt-get install those of PACKAGES that are missing.
define install
@missing=""; for p in $(1); do \
  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  echo "installing:$$missing"; \
  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get \
    -o DPkg::Lock::Timeout=600 install -y -qq $$missing; \
fi
endef

deps:
	$(call install,$(PACKAGES))

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	cmake --build $(BUILD)

asan-build: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) -DPELAKITE_SANITIZE=ON \
	  -DPELAKITE_NATIVE_TESTS=OFF -DPELAKITE_BENCHMARKS=OFF >/dev/null
	cmake --build $(ASAN_BUILD) --target pelakite

native-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j4

python-test: build
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) -m pytest -q tests/python

asan-test: asan-build
	$(PYTEST_ENV) $(SANITIZER_ENV) PELAKITE_BUILD=$(ASAN_BUILD)/python \
	  $(PYTHON) -m pytest -q -p no:cacheprovider tests/python

test: native-test python-test asan-test test-arm64 test-x86-baseline

test-arm64:
	$(call install,$(ARM64_PACKAGES))
	@if [ ! -e $(ARM64_ROOT)/.unpacked ]; then \
	  dpkg --print-foreign-architectures | grep -qx arm64 || \
	    { $(SUDO) dpkg --add-architecture arm64 && $(SUDO) apt-get update -qq; }; \
	  rm -rf $(ARM64_ROOT) && mkdir -p $(ARM64_ROOT)/debs && cd $(ARM64_ROOT)/debs && \
	  apt-get download -q $(addsuffix :arm64,$(ARM64_HEADERS)) 2>&1 | grep -v unsandboxed; \
	  for deb in *.deb; do dpkg-deb -x $$deb $(ARM64_ROOT) || exit 1; done; \
	  touch $(ARM64_ROOT)/.unpacked; \
	fi
	cmake -S . -B $(ARM64_BUILD) -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake \
	  -DPELAKITE_KERNELS_ONLY=ON -DPELAKITE_TARGET_HEADERS=$(ARM64_ROOT) >/dev/null
	cmake --build $(ARM64_BUILD) -j4
	ctest --test-dir $(ARM64_BUILD) --output-on-failure -j4

test-x86-baseline:
	$(call install,$(X86_BASELINE_PACKAGES))
	cmake -S . -B $(X86_BASELINE_BUILD) -G Ninja -DPELAKITE_KERNELS_ONLY=ON >/dev/null
	cmake --build $(X86_BASELINE_BUILD) -j4 --target kernel_tests
	qemu-x86_64 -cpu qemu64 $(X86_BASELINE_BUILD)/kernel_tests --gtest_brief=1

bench: build
	@if [ -x $(BUILD)/kernel_bench ]; then $(BUILD)/kernel_bench; fi
	@for script in bench/bench_*.py; do [ -e "$$script" ] || continue; \
	  echo "== $$script"; $(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) $$script || exit 1; done

# The demo game: headless for a few hundred frames (a contact sheet and the frame timings), or
# in a window with `make demo WINDOW=1` where a display exists.
DEMO_FRAMES ?= 300
demo: build
	@if [ -n "$(WINDOW)" ]; then PYGAME_HIDE_SUPPORT_PROMPT=1 PELAKITE_BUILD=$(BUILD)/python \
	  $(PYTHON) demo/run.py --window; else $(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python \
	  $(PYTHON) demo/run.py --frames $(DEMO_FRAMES) --sheet $(BUILD)/demo/contact_sheet.png; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ARM64_BUILD) $(X86_BASELINE_BUILD)
