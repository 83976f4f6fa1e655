# pelakite: `make test` sets up a fresh Debian 12 machine, builds and runs every test.
PYTHON     ?= /usr/bin/python3
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= 4
PACKAGES   := g++ meson ninja-build pkg-config python3-dev python3-pygame python3-pytest \
              python3-numpy libsdl2-dev libsdl2-gfx-dev libgtest-dev libgmock-dev libbenchmark-dev \
              python3-mesonpy python3-build python3-installer python3-venv python3-pip python3-mypy \
              python3-matplotlib xvfb xdotool imagemagick
# Another apt process may hold the package manager's locks for a while: wait for it (apt-get
# update's lists lock takes no timeout, so the update is retried instead).
APT        := apt-get -o DPkg::Lock::Timeout=600
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

ASAN_LIB   := $(shell g++ -print-file-name=libasan.so 2>/dev/null)
SANITIZER_ENV := LD_PRELOAD=$(ASAN_LIB) PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
PYTEST_ENV := SDL_VIDEODRIVER=dummy PYGAME_HIDE_SUPPORT_PROMPT=1 SDL_AUDIODRIVER=disk PYTHONDONTWRITEBYTECODE=1
PYTEST_ARGS := -q -rs -p no:cacheprovider

# The virtual environment the Python tests run in, with the wheel installed.
VENV       := $(BUILD)/venv
VENV_PY    := $(VENV)/bin/python

# The arm64 build: the kernels and their tests cross-compiled and run under qemu-user, and every
# other source compiled against the arm64 Python, SDL and pygame headers. Those headers are
# unpacked from Debian's arm64 packages into the build folder rather than installed: installing
# them through multiarch would upgrade the machine's own amd64 libc and Python to match.
ARM64_BUILD    ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user googletest meson ninja-build
PYTHON_VERSION := $(shell $(PYTHON) -c 'import sys; print("%d.%d" % sys.version_info[:2])')
ARM64_HEADERS  := libpython$(PYTHON_VERSION)-dev libsdl2-dev libsdl2-gfx-dev python3-pygame
ARM64_ROOT     := $(abspath $(ARM64_BUILD))-headers
# The kernel tests on an x86-64 processor without AVX2 (qemu's baseline model: SSE2, no AVX):
# the AVX2 forms must then be neither listed nor run, and nothing else may use their
# instructions.
X86_BASELINE_BUILD    ?= build-x86-baseline
X86_BASELINE_PACKAGES := g++ qemu-user googletest meson ninja-build

.PHONY: all deps build asan-build native-test wheel install-venv python-test stubtest asan-test \
        test test-arm64 test-x86-baseline soak soak-short fuzz bench demo clean
.PHONY: trixie-root test-trixie trixie-run

all: build

# $(call install,PACKAGES): apt-get install those of PACKAGES that are missing.
define install
@missing=""; for p in $(1); do \
  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  echo "installing:$$missing"; \
  $(call apt_update); \
  DEBIAN_FRONTEND=noninteractive $(SUDO) $(APT) install -y -qq $$missing; \
fi
endef
define apt_update
tries=0; until $(SUDO) $(APT) update -qq; do \
  tries=$$((tries + 1)); [ $$tries -lt 20 ] || exit 1; \
  echo "apt-get update failed (another apt process may hold the lists lock): retrying"; sleep 15; \
done
endef

deps:
	$(call install,$(PACKAGES))

$(BUILD)/meson-private/coredata.dat:
	meson setup $(BUILD) -Dpython=$(PYTHON) >/dev/null

build: deps $(BUILD)/meson-private/coredata.dat
	meson compile -C $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/meson-private/coredata.dat:
	meson setup $(ASAN_BUILD) -Dpython=$(PYTHON) -Db_sanitize=address,undefined \
	  -Dnative_tests=disabled -Dbenchmarks=disabled >/dev/null

asan-build: deps $(ASAN_BUILD)/meson-private/coredata.dat
	meson compile -C $(ASAN_BUILD) -j $(JOBS)

native-test: build
	meson test -C $(BUILD) --print-errorlogs --num-processes $(JOBS)

# The wheel as a user builds it, and a fresh environment that sees Debian's pygame and numpy.
wheel: deps
	rm -rf $(BUILD)/dist
	@# meson-python 0.12 only reconfigures, and fails, where its native file is left from an earlier
	@# build but the build folder is not: without the folder the file goes too.
	@[ -e $(BUILD)/wheel-build/meson-private/coredata.dat ] || rm -rf $(BUILD)/wheel-build \
	  .mesonpy-native-file.ini
	$(PYTHON) -m build --no-isolation --wheel --outdir $(BUILD)/dist \
	  -Cbuilddir=$(abspath $(BUILD))/wheel-build .

install-venv: wheel
	rm -rf $(VENV)
	$(PYTHON) -m venv --system-site-packages $(VENV)
	$(VENV_PY) -m pip install -q --no-index --no-build-isolation $(BUILD)/dist/pelakite-*.whl

python-test: install-venv
	cd $(BUILD) && $(PYTEST_ENV) venv/bin/python -c \
	  "import importlib.metadata as m, pelakite; assert m.version('pelakite') == pelakite.__version__"
	$(PYTEST_ENV) $(VENV_PY) -m pytest $(PYTEST_ARGS) tests/python

# The installed wheel as type checkers see it, with no MYPYPATH: stubtest against the module, and
# mypy on a game script (tests/typing).
stubtest: install-venv
	cd $(BUILD) && env -u MYPYPATH $(PYTEST_ENV) venv/bin/python -m mypy.stubtest pelakite \
	  pelakite_batch pelakite_sprites --allowlist $(abspath python/stubtest-allowlist.txt)
	env -u MYPYPATH $(PYTEST_ENV) $(VENV_PY) -m pytest $(PYTEST_ARGS) tests/typing

# The engine and the demo under mypy --strict, with pygame and the installed wheel's stubs.
.PHONY: typecheck-engine
typecheck-engine: install-venv
	env -u MYPYPATH -u PYTHONPATH $(VENV_PY) -m mypy --strict --cache-dir $(BUILD)/mypy-cache \
	  engine demo

test: typecheck-engine

asan-test: asan-build
	$(PYTEST_ENV) $(SANITIZER_ENV) PELAKITE_BUILD=$(ASAN_BUILD)/python \
	  $(PYTHON) -m pytest $(PYTEST_ARGS) tests/python

test: native-test python-test stubtest docs asan-test soak-short test-arm64 test-x86-baseline fuzz-native-short check-cpythons

# Which project headers each file of src/ includes, against the README's layer map; and every
# function's lines and parameters, read with libclang (Debian 12's; Debian 13 has another
# version, so it is not in PACKAGES, which that root installs too).
FUNCTION_PACKAGES := python3-clang-14
.PHONY: check-layers check-functions
check-layers:
	$(PYTHON) tests/layers/check_layers.py
check-functions: build
	$(call install,$(FUNCTION_PACKAGES))
	$(PYTHON) tests/layers/function_sizes.py $(BUILD) --max-lines 59 --max-params 7
test: check-layers check-functions

# The documentation (docs/) as HTML in $(BUILD)/docs/html; any Sphinx warning fails the build.
# The examples run first, with the installed wheel, to make the pictures the pages show.
DOCS_PACKAGES := python3-sphinx python3-sphinx-rtd-theme
.PHONY: docs
docs: install-venv
	$(call install,$(DOCS_PACKAGES))
	rm -rf $(BUILD)/docs && mkdir -p $(BUILD)/docs
	cp -r docs $(BUILD)/docs/src
	mkdir -p $(BUILD)/docs/src/examples/images && cp examples/*.py $(BUILD)/docs/src/examples/
	for example in examples/*.py; do name=$$(basename $$example .py); \
	  $(PYTEST_ENV) $(VENV_PY) $$example $(BUILD)/docs/src/examples/images/$$name.png \
	  >/dev/null || exit 1; done
	PELAKITE_SOURCE=$(CURDIR) $(PYTHON) -m sphinx -W -n --keep-going -q -b html $(BUILD)/docs/src \
	  $(BUILD)/docs/html
	@echo "documentation: $(BUILD)/docs/html/index.html"

# The module's sources compiled against every other CPython's headers found (pyenv's), and the
# private layouts its fast paths read held against each interpreter's own internal headers.
.PHONY: check-cpythons
check-cpythons: deps
	PYTHON=$(PYTHON) BUILD=$(BUILD) JOBS=$(JOBS) tests/cpythons/check.sh

# Hours of play: the demo game headless, sampled every 1,000 frames; fails when memory, live
# objects, particles or open descriptors keep rising after the warm-up. A short run in `test`.
# SCENE=stress soaks the stress scene instead.
SOAK_FRAMES ?= 20000
soak: build
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) tests/soak/soak.py --frames $(SOAK_FRAMES) \
	  --scene $(SCENE)

soak-short: build
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) tests/soak/soak.py --frames 3000 \
	  --every 500 --warmup 1500
	$(PYTEST_ENV) PELAKITE_BUILD=$(BUILD)/python $(PYTHON) tests/soak/soak.py --scene stress \
	  --frames 1500 --every 250 --warmup 500

# The random-argument fuzz under the sanitizers with more seeds than `test` runs: seeds 0 to
# FUZZ_SEEDS - 1, or the one seed FUZZ_SEED=n (the replay a failing seed prints).
FUZZ_SEEDS ?= 200
fuzz: asan-build
	$(PYTEST_ENV) $(SANITIZER_ENV) PELAKITE_BUILD=$(ASAN_BUILD)/python FUZZ_SEEDS=$(FUZZ_SEEDS) \
	  FUZZ_SEED=$(FUZZ_SEED) $(PYTHON) -m pytest $(PYTEST_ARGS) tests/python/test_fuzz.py

# Coverage-guided fuzzing of the native layers: libFuzzer targets built with clang under the
# sanitizers ($(FUZZ_BUILD)/), all run at once for FUZZ_SECONDS each from their corpus in
# tests/fuzz/corpus/. fuzz-native saves what they find into the corpus, which the native tests
# replay; fuzz-native-short, in `test`, explores for a minute and changes nothing.
.PHONY: fuzz-native fuzz-native-short fuzz-native-build
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 60
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev libsdl2-dev libsdl2-gfx-dev meson ninja-build

$(FUZZ_BUILD)/meson-private/coredata.dat:
	CXX=clang++-14 meson setup $(FUZZ_BUILD) -Dfuzz=true -Db_sanitize=address,undefined \
	  -Db_lundef=false >/dev/null

fuzz-native-build:
	$(call install,$(FUZZ_PACKAGES))
	$(MAKE) --no-print-directory $(FUZZ_BUILD)/meson-private/coredata.dat
	meson compile -C $(FUZZ_BUILD) -j $(JOBS)

fuzz-native: fuzz-native-build
	FUZZ_MINIMISE=$(FUZZ_MINIMISE) tests/fuzz/explore $(FUZZ_BUILD) $(FUZZ_SECONDS) --save

fuzz-native-short: fuzz-native-build
	tests/fuzz/explore $(FUZZ_BUILD) 60

$(ARM64_ROOT)/.unpacked:
	dpkg --print-foreign-architectures | grep -qx arm64 || \
	  { $(SUDO) dpkg --add-architecture arm64 && $(call apt_update); }
	rm -rf $(ARM64_ROOT) && mkdir -p $(ARM64_ROOT)/debs
	cd $(ARM64_ROOT)/debs && apt-get download -q $(addsuffix :arm64,$(ARM64_HEADERS)) 2>&1 \
	  | grep -v unsandboxed; for deb in *.deb; do dpkg-deb -x $$deb $(ARM64_ROOT) || exit 1; done
	touch $@

$(ARM64_BUILD)/meson-private/coredata.dat:
	meson setup $(ARM64_BUILD) --cross-file cross/aarch64-linux-gnu.ini -Dkernels_only=true \
	  -Dtarget_headers=$(ARM64_ROOT) -Dtarget_python=$(PYTHON_VERSION) >/dev/null

test-arm64:
	$(call install,$(ARM64_PACKAGES))
	$(MAKE) --no-print-directory $(ARM64_ROOT)/.unpacked $(ARM64_BUILD)/meson-private/coredata.dat
	meson configure $(ARM64_BUILD) -Dtarget_python=$(PYTHON_VERSION)
	meson compile -C $(ARM64_BUILD) -j $(JOBS)
	meson test -C $(ARM64_BUILD) --print-errorlogs --num-processes $(JOBS)

$(X86_BASELINE_BUILD)/meson-private/coredata.dat:
	meson setup $(X86_BASELINE_BUILD) -Dkernels_only=true >/dev/null

test-x86-baseline:
	$(call install,$(X86_BASELINE_PACKAGES))
	$(MAKE) --no-print-directory $(X86_BASELINE_BUILD)/meson-private/coredata.dat
	meson compile -C $(X86_BASELINE_BUILD) -j $(JOBS) kernel_tests
	qemu-x86_64 -cpu qemu64 $(X86_BASELINE_BUILD)/tests/native/kernel_tests --gtest_brief=1

# The Debian 13 stack (CPython 3.13, pygame 2.6, SDL 2.32, g++ 14) in a debootstrap root of its
# own, reused once made, from the machine's own apt source. A copy of the repository is built
# there with warnings as errors and tested as here; `make trixie-run CMD='...'` runs a command
# in that copy with the installed wheel's venv first on PATH.
TRIXIE_ROOT     ?= build-trixie/root
TRIXIE_PACKAGES := $(PACKAGES) make patchelf python3-sphinx python3-sphinx-rtd-theme \
                   python3-hypothesis
TRIXIE          := $(SUDO) tests/trixie/root.sh
TRIXIE_SETUP    := [ -e build/meson-private/coredata.dat ] || meson setup build \
                   -Dpython=/usr/bin/python3 -Dwerror=true \
                   -Dcpp_args=-Werror=deprecated-declarations >/dev/null

# Last in `make test`.
test: test-trixie

trixie-root:
	$(call install,debootstrap)
	$(TRIXIE) ensure $(TRIXIE_ROOT) $(TRIXIE_PACKAGES)

test-trixie: trixie-root
	$(TRIXIE) run $(TRIXIE_ROOT) . sh -c '$(TRIXIE_SETUP) && make --no-print-directory \
	  JOBS=$(JOBS) native-test python-test stubtest typecheck-engine soak-short demo'

trixie-run: trixie-root
	$(TRIXIE) run $(TRIXIE_ROOT) . sh -c '$(TRIXIE_SETUP) && make --no-print-directory -s \
	  JOBS=$(JOBS) install-venv >build/trixie-run.log 2>&1 || { cat build/trixie-run.log; exit 1; }; \
	  exec env $(PYTEST_ENV) sh -c "$$1"' sh '$(subst ','\'',$(CMD))'

# Every benchmark through bench/harness.py: tables, then JSON and PNG plots in $(BUILD)/bench.
bench: build
	$(PYTEST_ENV) $(PYTHON) bench/run.py --build $(BUILD)

# The demo game: headless for a few hundred frames (a contact sheet and the frame timings), or
# in a window with `make demo WINDOW=1` where a display exists. SCENE=stress: the 1080p scene.
# THREADS=N: the threads that draw the particles (default: the batch path's own count).
DEMO_FRAMES ?= 300
SCENE ?= game
DEMO_THREADS = $(if $(THREADS),--threads $(THREADS))
demo: build
	@if [ -n "$(WINDOW)" ]; then PYGAME_HIDE_SUPPORT_PROMPT=1 PELAKITE_BUILD=$(BUILD)/python \
	  $(PYTHON) demo/run.py --scene $(SCENE) $(DEMO_THREADS) --window; else $(PYTEST_ENV) \
	  PELAKITE_BUILD=$(BUILD)/python $(PYTHON) demo/run.py --scene $(SCENE) $(DEMO_THREADS) \
	  --frames $(DEMO_FRAMES) --sheet $(BUILD)/demo/contact_sheet_$(SCENE).png; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ARM64_BUILD) $(ARM64_ROOT) $(X86_BASELINE_BUILD) dist
	rm -rf $(FUZZ_BUILD)
	$(TRIXIE) remove $(TRIXIE_ROOT) && rm -rf build-trixie
