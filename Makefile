# pelakite: `make test` sets up a fresh Debian 12 machine, builds and runs every test.
PYTHON     ?= /usr/bin/python3
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= 4
PACKAGES   := g++ cmake ninja-build pkg-config python3-dev python3-pygame python3-pytest \
              python3-numpy libsdl2-dev libsdl2-gfx-dev libgtest-dev libgmock-dev libbenchmark-dev

ASAN_LIB   := $(shell g++ -print-file-name=libasan.so 2>/dev/null)
SANITIZER_ENV := LD_PRELOAD=$(ASAN_LIB) PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
PYTEST_ENV := SDL_VIDEODRIVER=dummy PYGAME_HIDE_SUPPORT_PROMPT=1 SDL_AUDIODRIVER=disk PYTHONDONTWRITEBYTECODE=1

.PHONY: all deps build asan-build native-test python-test asan-test soak-short test soak fuzz bench demo \
        clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

asan-build: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) -DPELAKITE_SANITIZE=ON \
	  -DPELAKITE_NATIVE_TESTS=OFF -DPELAKITE_BENCHMARKS=OFF >/dev/null
	cmake --build $(ASAN_BUILD) --target pelakite -j $(JOBS)

native-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

python-test: build
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) -m pytest -q tests/python

asan-test: asan-build
	$(PYTEST_ENV) $(SANITIZER_ENV) PELAKITE_BUILD=$(ASAN_BUILD)/python \
	  $(PYTHON) -m pytest -q -p no:cacheprovider tests/python

# Hours of play: the demo game headless, sampled every 1,000 frames; fails when memory, live
# objects, particles or open descriptors keep rising after the warm-up. A short run in `test`.
SOAK_FRAMES ?= 20000
soak: build
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) tests/soak/soak.py --frames $(SOAK_FRAMES)

soak-short: build
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) tests/soak/soak.py --frames 3000 \
	  --every 500 --warmup 1500

test: native-test python-test asan-test soak-short

# The random-argument fuzz under the sanitizers with more seeds than `test` runs: seeds 0 to
# FUZZ_SEEDS - 1, or the one seed FUZZ_SEED=n (the replay a failing seed prints).
FUZZ_SEEDS ?= 200
fuzz: asan-build
	$(PYTEST_ENV) $(SANITIZER_ENV) PELAKITE_BUILD=$(ASAN_BUILD)/python FUZZ_SEEDS=$(FUZZ_SEEDS) \
	  FUZZ_SEED=$(FUZZ_SEED) $(PYTHON) -m pytest -q -p no:cacheprovider tests/python/test_fuzz.py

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
	rm -rf $(BUILD) $(ASAN_BUILD)
